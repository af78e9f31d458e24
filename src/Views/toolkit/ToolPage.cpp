/*
 * Builds a tool's page as one column: header, body, footer, then a stretch that keeps them at the
 * top. Parts added later go to the body, except action buttons, which addWidget() diverts to a
 * footer created on first use. takeFooter() hands that footer out once, after sweeping in buttons
 * that were put straight into the body.
 */
#include "Views/toolkit/ToolPage.h"
#include "Engine/jobs/ToolPresetKeys.h"

#include "Engine/jobs/PresetStore.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/MicroLabel.h"
#include "Views/toolkit/PresetMenu.h"
#include "Views/theme/Studio.h"
#include "Views/theme/ToolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// "Video tools", "Utilities"; empty when the tool is in no section.
QString sectionCaption(Tool tool)
{
    const QString section = sectionName(tool);
    if (section.isEmpty())
        return {};
    // The section's name gets " tools" after it, except "Utilities", which reads as a caption by
    // itself.
    return section == QLatin1String("Utilities") ? section : section + " tools";
}
} // namespace

QString ToolPage::captionText(Tool tool)
{
    return sectionCaption(tool).toUpper();
}

ToolPage::ToolPage(Tool tool, const QString& subtitle, SettingsStore& settings, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
{
    setObjectName(QStringLiteral("ToolPage"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(18);

    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    header->setContentsMargins(0, 0, 0, 5);

    QLabel* symbol = nullptr;
    const QString caption = sectionCaption(tool);
    if (!caption.isEmpty()) {
        auto* line = new QHBoxLayout;
        line->setSpacing(7);
        symbol = new QLabel(this);
        line->addWidget(symbol, 0, Qt::AlignVCenter);
        line->addWidget(new MicroLabel(caption, this), 0, Qt::AlignVCenter);
        line->addStretch(1);
        header->addLayout(line);
    }

    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(::title(tool), this);
    title->setAccessibleName(::title(tool));
    title->setAccessibleDescription(QStringLiteral("Heading"));
    QFont tf = title->font();
    tf.setPixelSize(36);
    tf.setBold(true);
    tf.setLetterSpacing(QFont::AbsoluteSpacing, -1.4);
    title->setFont(tf);
    titleRow->addWidget(title, 0, Qt::AlignBottom);
    titleRow->addStretch(1);
    // m_presetMenu stays null for a tool without preset keys, so callers of presetMenu() must
    // check it.
    if (!presetKeys(tool).isEmpty()) {
        m_presetMenu = new PresetMenu(tool, PresetStore::of(settings), this);
        titleRow->addWidget(m_presetMenu, 0, Qt::AlignBottom);
    }
    header->addLayout(titleRow);

    m_subtitle = new QLabel(subtitle, this);
    m_subtitle->setWordWrap(true);
    QFont sf = m_subtitle->font();
    sf.setPixelSize(13);
    m_subtitle->setFont(sf);
    header->addWidget(m_subtitle);
    page->addLayout(header);

    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(18);
    page->addLayout(m_body);
    page->addStretch(1);

    Studio::keepTextColour(title, &Studio::ink);
    Studio::keepTextColour(m_subtitle, &Studio::muted);
    // Without a section caption no symbol label was made, so there is nothing to draw.
    if (symbol) {
        Studio::onAppearanceChange(symbol, [this, symbol, tool] {
            symbol->setPixmap(ToolIcons::pixmap(symbolName(tool), 14, Studio::accent(), devicePixelRatioF()));
        });
    }
}

QString ToolPage::subtitle() const
{
    return m_subtitle->text();
}

void ToolPage::addWidget(QWidget* widget, int stretch)
{
    // An action button's stretch is ignored, as the footer stacks its widgets without one.
    if (!qobject_cast<AddToQueueButton*>(widget)) {
        m_body->addWidget(widget, stretch);
        return;
    }
    addToFooter(widget);
}

void ToolPage::addToFooter(QWidget* widget)
{
    if (!m_footer) {
        m_footer = new QWidget(this);
        m_footer->setObjectName(QStringLiteral("ToolPageFooter"));
        auto* column = new QVBoxLayout(m_footer);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // Right after the body, ahead of the page's closing stretch.
        auto* page = static_cast<QVBoxLayout*>(layout());
        // The header is item 0 and the body item 1, so the footer becomes item 2 and pushes the
        // stretch to 3.
        page->insertWidget(page->indexOf(m_body) + 1, m_footer);
    }
    // m_footer stays set after takeFooter(), so a button added later still lands in the row the
    // caller has placed.
    m_footer->layout()->addWidget(widget);
}

QWidget* ToolPage::takeFooter()
{
    // An action put straight into body() belongs in the footer all the same.
    QList<QWidget*> stray;
    // Buttons are collected first and moved afterwards, because removing an item shifts the
    // indices this loop walks. Only direct items of the body are seen: one inside a nested layout
    // has a null widget() here and stays where it is.
    for (int i = 0; i < m_body->count(); ++i)
        if (auto* action = qobject_cast<AddToQueueButton*>(m_body->itemAt(i)->widget()))
            stray << action;
    for (QWidget* action : stray) {
        m_body->removeWidget(action);
        addToFooter(action);
    }
    if (!m_footer || m_footerTaken)
        return nullptr;
    m_footerTaken = true;
    // This only ends the layout's hold on the footer; the page remains its parent until the caller
    // gives it another.
    layout()->removeWidget(m_footer);
    return m_footer;
}

void ToolPage::addLayout(QLayout* layout, int stretch)
{
    m_body->addLayout(layout, stretch);
}
