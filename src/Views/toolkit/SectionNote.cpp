/*
 * Makes a word-wrapped 11-pixel label, owned by the given parent, and has Studio keep its colour
 * muted.
 */
#include "Views/toolkit/SectionNote.h"

#include "Views/theme/Studio.h"

#include <QLabel>

QLabel* SectionNote::make(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(11);
    label->setFont(f);
    Studio::keepTextColour(label, &Studio::muted);
    return label;
}
