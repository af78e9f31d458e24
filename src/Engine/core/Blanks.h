#pragma once
#include <QString>

namespace Blanks {
// Drops spaces and tabs from both ends; line breaks stay (a path may end in one).
inline QString trimmed(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}
} // namespace Blanks
