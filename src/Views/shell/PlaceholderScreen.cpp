/*
 * Lays out a section label, a large title and a muted note in one column for the given tool; the
 * note comes from a static function, so its wording can be read without building a screen.
 */
#include "Views/shell/PlaceholderScreen.h"

#include "Views/toolkit/MicroLabel.h"
#include "Views/theme/Studio.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderScreen::PlaceholderScreen(Tool tool, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new MicroLabel(sectionName(tool), this));
    auto* heading = new QLabel(title(tool), this);
    QFont f = heading->font();
    f.setPixelSize(26);
    f.setBold(true);
    heading->setFont(f);
    column->addWidget(heading);
    auto* note = new QLabel(noteText(), this);
    note->setObjectName("placeholderNote");
    column->addWidget(note);
    // Takes the spare height, so the texts stay together at the top.
    column->addStretch(1);
    Studio::keepTextColour(note, &Studio::muted);
}

QString PlaceholderScreen::noteText()
{
    return QStringLiteral("This tool is not available yet in this build.");
}
