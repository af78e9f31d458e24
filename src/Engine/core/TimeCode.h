#pragma once
#include <QString>
#include <optional>

namespace TimeCode {
QString format(double seconds);                      // "%02d:%02d:%05.2f"
std::optional<double> parse(const QString& text);   // 1 to 3 colon-separated numbers
} // namespace TimeCode
