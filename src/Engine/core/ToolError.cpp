/*
 * Turns failures into text for the user. A ToolError composes its description from its kind and
 * payload, and describeError() unpacks any captured exception into a string by rethrowing it.
 */
#include "Engine/core/ToolError.h"

#include "BuildInfo.h"

#include <system_error>

// m_what is built by calling errorDescription(), which reads the other two members, so they must
// stay declared before it.
ToolError::ToolError(Kind kind, const QString& payload)
    : m_kind(kind)
    , m_payload(payload)
    , m_what(errorDescription().toStdString())
{
}

ToolError ToolError::missing(const QString& program) { return ToolError(Kind::missing, program); }
ToolError ToolError::failed(const QString& logTail) { return ToolError(Kind::failed, logTail); }
ToolError ToolError::message(const QString& text) { return ToolError(Kind::message, text); }

QString ToolError::errorDescription() const
{
    switch (m_kind) {
    case Kind::missing:
        return m_payload + " wasn't found. "
            + "Tarvel's built-in FFmpeg is missing or damaged. Please reinstall Tarvel from "
            + QString::fromUtf8(BuildInfo::downloadSite) + ".";
    case Kind::failed:
        return m_payload.isEmpty() ? QStringLiteral("ffmpeg failed.") : m_payload;
    case Kind::message:
        return m_payload;
    }
    return m_payload;
}

QString describeError(std::exception_ptr error)
{
    // Rethrowing a null exception_ptr is undefined, so it's answered with an empty string first.
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const ToolError& e) {
        return e.errorDescription();
    } catch (const CancelledError& e) {
        return QString::fromUtf8(e.what());
    } catch (const std::system_error& e) {
        // Uses the code's own message, leaving out the context that what() may add.
        return QString::fromLocal8Bit(e.code().message().c_str()) + ".";
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Something went wrong.");
    }
}
