/*
 * Sets up a small fixed-width caption label whose text is turned to upper case whenever it goes
 * through setCaption().
 */
#include "Views/toolkit/MicroLabel.h"

#include "Views/theme/Studio.h"

#include <QFontDatabase>

MicroLabel::MicroLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(10);
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    setFont(f);
    setCaption(text);
    Studio::keepTextColour(this, &Studio::muted);
}

// Calling setText() directly would skip the upper-casing.
void MicroLabel::setCaption(const QString& text)
{
    setText(text.toUpper());
}
