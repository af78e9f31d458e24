/*
 * Keeps one tool selected and rebuilds its whole widget tree whenever the width mode changes. A
 * click on a row goes through setSelected(), which updates the rows and then emits toolSelected.
 * Hover makes a similar loop, from the row's hoverChanged to setHovered() and back into the rows.
 * The selection and the mode live here and outlast a rebuild, while the pointers to content, rows
 * and toggle are replaced by it.
 */
#include "Views/shell/Sidebar.h"

#include "Views/toolkit/Divider.h"
#include "Views/toolkit/MicroLabel.h"
#include "Views/shell/SidebarRow.h"
#include "Views/theme/SlimScrollBars.h"
#include "Views/theme/Studio.h"
#include "Views/theme/TarvelMark.h"
#include "Views/theme/ToolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

Sidebar::Sidebar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sidebar"));
    // rebuild() ends by adding its content to layout(), so this layout must exist before the first
    // call.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    rebuild();
    // The toggle's icon is drawn in a fixed colour, so a new appearance needs a new icon; the rows
    // look their colours up as they paint.
    Studio::onAppearanceChange(this, [this] {
        if (m_toggle)
            m_toggle->setIcon(ToolIcons::icon(QStringLiteral("sidebar.left"), Studio::muted(), 16));
    });
}

void Sidebar::setSelected(Tool tool)
{
    if (tool == m_selected)
        return;
    m_selected = tool;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        it.value()->setSelected(it.key() == tool);
    Q_EMIT toolSelected(tool);
}

void Sidebar::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    // The new width and rows are in place before compactChanged goes out. The selection carries
    // over because makeRow() reads m_selected.
    m_compact = compact;
    rebuild();
    Q_EMIT compactChanged(compact);
}

QList<QPair<QString, QList<Tool>>> Sidebar::listedSections() const
{
    QList<QPair<QString, QList<Tool>>> result;
    for (const ToolSection& section : toolSections()) {
        QList<Tool> tools;
        for (Tool tool : section.tools) {
            if (tool != Tool::settings)
                tools.append(tool);
        }
        // A section that held nothing but Settings would still be listed, with no tools.
        result.append({section.name, tools});
    }
    return result;
}

bool Sidebar::isFooterRow(const SidebarRow* row) const
{
    return row && row == m_footerRow;
}

// Makes a row in the current mode and registers it in m_rows, through which selection and hover
// reach it. A second row for the same tool would take the first one's place there.
SidebarRow* Sidebar::makeRow(Tool tool, QWidget* parent)
{
    auto* row = new SidebarRow(tool, m_compact, parent);
    row->setSelected(tool == m_selected);
    connect(row, &QAbstractButton::clicked, this, [this, tool] { setSelected(tool); });
    // A leave counts only for the tool still marked as hovered: if B's enter arrives before A's
    // leave, m_hovered is already B and A's leave changes nothing.
    connect(row, &SidebarRow::hoverChanged, this, [this](Tool t, bool inside) {
        if (inside)
            setHovered(t);
        else if (m_hovered == t)
            setHovered(std::nullopt);
    });
    m_rows.insert(tool, row);
    return row;
}

void Sidebar::setHovered(std::optional<Tool> tool)
{
    m_hovered = tool;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        it.value()->setHovered(tool && *tool == it.key());
}

void Sidebar::rebuild()
{
    // Deletion waits for the event loop, so the old content is hidden now to keep it from taking
    // room beside the new one.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_rows.clear();
    m_hovered.reset();
    setFixedWidth(m_compact ? compactWidth : fullWidth);

    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: mark and name.
    auto* header = new QWidget(m_content);
    auto* hrow = new QHBoxLayout(header);
    // In compact mode 14 + 32 + 14 fills the 60 px exactly, which centres the mark.
    const int side = m_compact ? 14 : 19;
    hrow->setContentsMargins(side, 12, side, 21);
    hrow->setSpacing(9);
    auto* mark = new TarvelMark(header);
    mark->setFixedSize(32, 32);
    hrow->addWidget(mark, 0, Qt::AlignVCenter);
    if (!m_compact) {
        auto* name = new QLabel(QStringLiteral("Tarvel"), header);
        QFont f = name->font();
        f.setPixelSize(20);
        f.setBold(true);
        f.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
        name->setFont(f);
        hrow->addWidget(name, 0, Qt::AlignVCenter);
    }
    hrow->addStretch(1);
    column->addWidget(header);

    // Tool list.
    auto* scroll = new QScrollArea(m_content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    SlimScrollBars::apply(scroll);
    // No parent yet: setWidget() below hands the list to the scroll area, which then owns it.
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* sections = new QVBoxLayout(list);
    sections->setContentsMargins(10, 0, 10, 12);
    sections->setSpacing(15);
    for (const auto& [name, tools] : listedSections()) {
        auto* block = new QVBoxLayout;
        block->setSpacing(2);
        if (m_compact) {
            auto* line = new QWidget(list);
            auto* l = new QHBoxLayout(line);
            l->setContentsMargins(6, 0, 6, 0);
            l->addWidget(new Divider(Qt::Horizontal, line));
            block->addWidget(line);
        } else {
            auto* caption = new MicroLabel(name, list);
            caption->setContentsMargins(12, 0, 0, 3);
            block->addWidget(caption);
        }
        for (Tool tool : tools)
            block->addWidget(makeRow(tool, list));
        sections->addLayout(block);
    }
    sections->addStretch(1);
    if (m_compact) {
        // In the 60-px rail a visible scroll bar takes the right-hand padding, so the icons
        // stay centred under the mark instead of being squeezed to the left.
        QScrollBar* bar = scroll->verticalScrollBar();
        // A maximum above 0 means the list is taller than its viewport. With the list as context,
        // the connection ends with the widget that owns the captured layout.
        connect(bar, &QScrollBar::rangeChanged, list, [sections](int, int max) {
            sections->setContentsMargins(10, 0, max > 0 ? 0 : 10, 12);
        });
    }
    scroll->setWidget(list);
    list->setAutoFillBackground(false); // setWidget turned it on; the rail shows through
    column->addWidget(scroll, 1);

    column->addWidget(new Divider(Qt::Horizontal, m_content));

    // Footer: Settings and the toggle.
    auto* footer = new QWidget(m_content);
    auto* frow = new QHBoxLayout(footer);
    frow->setContentsMargins(10, 10, 10, 10);
    frow->setSpacing(4);
    m_footerRow = makeRow(Tool::settings, footer);
    frow->addWidget(m_footerRow, 1);

    m_toggle = new QToolButton(m_content);
    m_toggle->setObjectName(QStringLiteral("sidebarToggle"));
    m_toggle->setAutoRaise(true);
    m_toggle->setIcon(ToolIcons::icon(QStringLiteral("sidebar.left"), Studio::muted(), 16));
    m_toggle->setIconSize(QSize(16, 16));
    m_toggle->setFixedSize(24, 24);
    m_toggle->setCursor(Qt::PointingHandCursor);
    const QString tip = m_compact ? QStringLiteral("Expand sidebar") : QStringLiteral("Compact sidebar");
    m_toggle->setToolTip(tip);
    m_toggle->setAccessibleName(tip);
    connect(m_toggle, &QToolButton::clicked, this, [this] {
        // Rebuilding deletes this button: switch once the click has finished.
        QMetaObject::invokeMethod(this, [this] { toggleCompact(); }, Qt::QueuedConnection);
    });
    // The compact footer has 60 - 20 = 40 px inside its margins. The toggle and the spacing would
    // leave the row 12, below its 37 px minimum, so there the button gets a line of its own.
    if (!m_compact)
        frow->addWidget(m_toggle, 0, Qt::AlignVCenter);
    column->addWidget(footer);
    if (m_compact) {
        auto* below = new QHBoxLayout;
        below->setContentsMargins(0, 0, 0, 10);
        below->addStretch(1);
        below->addWidget(m_toggle);
        below->addStretch(1);
        column->addLayout(below);
    }

    layout()->addWidget(m_content);
}

void Sidebar::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Studio::rail());
}
