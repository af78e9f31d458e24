#pragma once
#include <QString>
#include <exception>
#include <string>

// The error of all tool work. Its description is what a failed job shows.
class ToolError : public std::exception {
public:
    enum class Kind { missing, failed, message };

    static ToolError missing(const QString& program);
    static ToolError failed(const QString& logTail);
    static ToolError message(const QString& text);

    Kind kind() const { return m_kind; }
    QString payload() const { return m_payload; }
    // The user-readable text (never empty).
    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    ToolError(Kind kind, const QString& payload);
    Kind m_kind;
    QString m_payload;
    std::string m_what;
};

// The cancellation error: a cancelled job ends `cancelled`, not `failed`.
class CancelledError : public std::exception {
public:
    const char* what() const noexcept override { return "Cancelled."; }
};

// Text for any error thrown by tool work: a ToolError's description, a system error's own text.
QString describeError(std::exception_ptr error);
