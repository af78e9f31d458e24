#pragma once
#include <QList>
#include <QString>
#include <optional>

// The image output formats of the image tools, stored by their lower-case raw value.
class ImageFormat {
public:
    enum Case { jpeg, png, heic, tiff, gif, bmp };

    constexpr ImageFormat(Case c) : m_case(c) {}

    // All six, in the order the pickers list them.
    static QList<ImageFormat> allCases();
    // "jpeg", "png", … ; any other text gives none.
    static std::optional<ImageFormat> fromRawValue(const QString& raw);
    // The format written for an output extension (jpg, jpeg, heic, heif, png, tif, tiff, gif, bmp), any case.
    static std::optional<ImageFormat> forExtension(const QString& ext);

    Case value() const { return m_case; }
    QString rawValue() const;
    // Extension for outputs: "jpg" for jpeg, otherwise the raw value.
    QString ext() const;
    // The type's preferred filename extension, named in "can't write" messages.
    QString preferredExtension() const;
    // The display name ("JPEG", "PNG", …).
    QString displayName() const;
    bool isLossy() const;
    // Whether this computer can encode the format (HEIC needs a HEVC encoder in libheif).
    bool canWrite() const;
    // Tests: pretend this machine has (true) or lacks (false) a HEIC encoder; none asks libheif.
    static void setHeicEncoderForTesting(std::optional<bool> available);

    constexpr bool operator==(const ImageFormat& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};
