/*
 * Lays out a card as a caption above a content column, and restyles the check boxes in it. Rows
 * and widgets go into the content column; event() then styles the boxes as layout, polish and show
 * events arrive, so callers need no styling step.
 */
#include "Views/toolkit/ControlPanel.h"

#include "Views/toolkit/ControlRow.h"
#include "Views/toolkit/MicroLabel.h"
#include "Views/theme/StudioSwitchStyle.h"

#include <QCheckBox>
#include <QEvent>
#include <QVBoxLayout>

ControlPanel::ControlPanel(const QString& title, QWidget* parent)
    : StudioPanel(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    m_caption = new MicroLabel(title, this);
    column->addWidget(m_caption);
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(10);
    column->addLayout(m_content);

    // The small control size.
    QFont f = font();
    // Children inherit this font unless they set their own, as the title label of a ControlRow
    // does with 13 px.
    f.setPixelSize(12);
    setFont(f);
}

ControlRow* ControlPanel::addRow(const QString& title, QWidget* content)
{
    auto* row = new ControlRow(title, content);
    addRow(row);
    return row;
}

void ControlPanel::addRow(ControlRow* row)
{
    m_content->addWidget(row);
}

void ControlPanel::addWidget(QWidget* widget)
{
    m_content->addWidget(widget);
}

QString ControlPanel::title() const
{
    return m_caption->text();
}

void ControlPanel::setTitle(const QString& title)
{
    m_caption->setCaption(title);
}

bool ControlPanel::event(QEvent* event)
{
    // Adding a child leads to a LayoutRequest, so boxes added later are caught too. The same box
    // is passed to the style again on later events.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Polish || event->type() == QEvent::Show)
        polishControls();
    return StudioPanel::event(event);
}

void ControlPanel::polishControls()
{
    // The search is recursive, so it also reaches boxes inside a ControlRow's inner container.
    for (QCheckBox* box : findChildren<QCheckBox*>())
        StudioSwitchStyle::apply(box);
}
