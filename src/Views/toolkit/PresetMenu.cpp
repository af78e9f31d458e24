/*
 * Offers a tool's presets from a button whose menu is built from the store. Each action follows
 * the same path: update the undo state, call the store, set the current name, then redraw the face
 * and rebuild the menu. Two pieces of state tie the actions together: the current name, which
 * labels the button and ticks its item, and the snapshot taken before a reset, whose presence
 * decides whether undo is offered. Applying, saving or deleting drops that snapshot.
 */
#include "Views/toolkit/PresetMenu.h"

#include "Engine/core/SettingsStore.h"
#include "Engine/jobs/PresetStore.h"
#include "Views/theme/FrameworkSymbols.h"
#include "Views/theme/Studio.h"
#include "Views/theme/ToolIcons.h"

#include "Views/theme/AppStyle.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QMenu>
#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVBoxLayout>
#include <utility>

namespace {
// Lets the arrow keys stop on greyed items ("No saved presets yet"): otherwise the keys
// that reach "Save Current Settings…" with presets reach "Reset to Defaults" without.
class SteadyMenuStyle : public QProxyStyle {
public:
    // The proxy owns the base style created here, so it needs one of its own and not the
    // application's.
    SteadyMenuStyle()
        : QProxyStyle(QStyleFactory::create(AppStyle::baseName()))
    { }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_Menu_AllowActiveAndDisabled)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// QWidget::setStyle() doesn't take ownership, so one style is shared by these menus and parented
// to the application. The first call needs the QApplication to exist already.
QStyle* steadyMenuStyle()
{
    static QStyle* style = [] {
        auto* s = new SteadyMenuStyle;
        s->setParent(qApp); // goes with the application
        return s;
    }();
    return style;
}
} // namespace

PresetMenu::PresetMenu(Tool tool, PresetStore& store, QWidget* parent)
    : QToolButton(parent)
    , m_tool(tool)
    , m_store(store)
{
    setObjectName(QStringLiteral("PresetMenu"));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setToolTip(QStringLiteral("Save and reuse this tool's settings"));
    m_menu = new QMenu(this);
    m_menu->setStyle(steadyMenuStyle());
    setMenu(m_menu);
    // Rebuilding just before the menu opens, and when the store reports a change, keeps the items
    // in line with the saved presets.
    connect(m_menu, &QMenu::aboutToShow, this, &PresetMenu::rebuildMenu);
    connect(&m_store, &PresetStore::revisionChanged, this, &PresetMenu::rebuildMenu);
    Studio::onAppearanceChange(this, [this] { refreshFace(); });
    rebuildMenu();
}

QString PresetMenu::labelText() const
{
    return m_current.isEmpty() ? QStringLiteral("Presets") : m_current;
}

QString PresetMenu::saveMessage() const
{
    return "Saves " + title(m_tool) + "'s current settings. Using an existing name replaces that preset.";
}

void PresetMenu::refreshFace()
{
    setText(labelText());
    setIcon(ToolIcons::icon(FrameworkSymbols::pick(QStringLiteral("bookmark"), QStringLiteral("square.and.arrow.down")),
        Studio::accent(), 14));
}

void PresetMenu::applyPreset(const QString& name)
{
    // The snapshot goes before the store is called, so a rebuild the store sets off during the
    // call no longer offers undo.
    m_beforeReset.clear();
    m_store.apply(name, m_tool);
    m_current = name;
    refreshFace();
    rebuildMenu();
}

// Returns false only for a blank name. A failed write is reported, but the name still becomes
// current and the result is true.
bool PresetMenu::saveCurrent(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    m_beforeReset.clear();
    if (!m_store.save(trimmed, m_tool))
        reportSaveFailure(QStringLiteral("The preset \u201C") + trimmed + QStringLiteral("\u201D couldn't be saved"));
    m_current = trimmed;
    refreshFace();
    rebuildMenu();
    return true;
}

void PresetMenu::deletePreset(const QString& name)
{
    m_beforeReset.clear();
    if (!m_store.remove(name, m_tool))
        reportSaveFailure(QStringLiteral("Deleting the preset \u201C") + name + QStringLiteral("\u201D couldn't be saved"));
    // Deleting another preset leaves the current name on the button.
    if (name == m_current)
        m_current.clear();
    refreshFace();
    rebuildMenu();
}

// The snapshot and the name must be taken before the store resets the tool; afterwards the old
// values could no longer be read. A second reset replaces the first snapshot, so undo goes back
// one step only.
void PresetMenu::resetToDefaults()
{
    m_beforeReset = m_store.snapshot(m_tool);
    m_currentBeforeReset = m_current;
    m_store.resetToDefaults(m_tool);
    m_current.clear();
    refreshFace();
    rebuildMenu();
}

bool PresetMenu::undoReset()
{
    if (m_beforeReset.isEmpty())
        return false;
    // Emptying the member before restoring means that a rebuild during restore() already leaves
    // out the undo item, and the same reset can't be undone twice.
    const QVariantMap before = std::exchange(m_beforeReset, {});
    m_store.restore(before, m_tool);
    m_current = m_currentBeforeReset;
    refreshFace();
    rebuildMenu();
    return true;
}

void PresetMenu::rebuildMenu()
{
    // The menu is rebuilt from inside its own items' actions (apply, delete): the old
    // items and the old submenu go once the menu has finished handling the click.
    for (QAction* old : m_menu->actions()) {
        m_menu->removeAction(old);
        if (QMenu* sub = old->menu())
            sub->deleteLater();
        else if (old->parent() == m_menu)
            old->deleteLater();
    }
    const QStringList names = m_store.names(m_tool);
    if (names.isEmpty()) {
        QAction* none = m_menu->addAction(QStringLiteral("No saved presets yet"));
        none->setEnabled(false);
    }
    for (const QString& name : names) {
        QAction* item = m_menu->addAction(name);
        item->setCheckable(true);
        item->setChecked(name == m_current);
        // The name is captured by value because the list it comes from is gone by the time the
        // item is clicked.
        connect(item, &QAction::triggered, this, [this, name] { applyPreset(name); });
    }
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("Save Current Settings\u2026")), &QAction::triggered, this, &PresetMenu::askToSave);
    if (!names.isEmpty()) {
        QMenu* remove = m_menu->addMenu(QStringLiteral("Delete Preset"));
        for (const QString& name : names)
            connect(remove->addAction(name), &QAction::triggered, this, [this, name] { deletePreset(name); });
    }
    connect(m_menu->addAction(QStringLiteral("Reset to Defaults")), &QAction::triggered, this, &PresetMenu::resetToDefaults);
    if (canUndoReset())
        connect(m_menu->addAction(QStringLiteral("Undo Reset to Defaults")), &QAction::triggered, this,
                &PresetMenu::undoReset);
    refreshFace();
}

// Blocks in exec() until the dialog is closed, so it can live on the stack and take its child
// widgets with it. Cancelling changes nothing, and saveCurrent() turns down a blank name.
void PresetMenu::askToSave()
{
    QDialog dialog(window());
    dialog.setWindowTitle(QStringLiteral("Save Preset"));
    auto* column = new QVBoxLayout(&dialog);
    auto* heading = new QLabel(QStringLiteral("Save Preset"), &dialog);
    QFont hf = heading->font();
    hf.setBold(true);
    heading->setFont(hf);
    auto* message = new QLabel(saveMessage(), &dialog);
    message->setWordWrap(true);
    auto* form = new QFormLayout;
    auto* name = new QLineEdit(m_current, &dialog);
    name->setObjectName(QStringLiteral("presetName"));
    // The current name is selected, so typing replaces it and pressing Enter at once saves over
    // the same preset.
    name->selectAll();
    form->addRow(QStringLiteral("Name"), name);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    save->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(heading);
    column->addWidget(message);
    column->addLayout(form);
    column->addWidget(buttons);
    dialog.setMinimumWidth(360);
    if (dialog.exec() == QDialog::Accepted)
        saveCurrent(name->text());
}

namespace {
// Width reserved for the arrow; sizeHint() adds it and paintEvent() takes it off again, so both
// must use the same value.
constexpr int chevronWidth = 12;
}

// Without the HasMenu flag the style leaves no room for its own arrow. The content is icon, a gap
// of 4 and text: a 14 pixel icon and 50 pixels of text make 68, to which the style adds its
// margins and this method the 12 for the chevron.
QSize PresetMenu::sizeHint() const
{
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    opt.features &= ~QStyleOptionToolButton::HasMenu;
    const QFontMetrics fm = fontMetrics();
    QSize content(opt.iconSize.width() + 4 + fm.horizontalAdvance(text()), std::max(opt.iconSize.height(), fm.height()));
    QSize size = style()->sizeFromContents(QStyle::CT_ToolButton, &opt, content, this);
    return {size.width() + chevronWidth, size.height()};
}

void PresetMenu::paintEvent(QPaintEvent*)
{
    // The face and a small chevron of our own instead of the style's menu arrow.
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    opt.features &= ~QStyleOptionToolButton::HasMenu;
    // Narrowing the rectangle keeps the icon and text clear of the right edge. At width 100 the
    // face gets 88 pixels and the 9 pixel chevron starts at 86.
    opt.rect.adjust(0, 0, -chevronWidth, 0);
    p.drawComplexControl(QStyle::CC_ToolButton, opt);
    const QRect chevron(width() - chevronWidth - 2, (height() - 9) / 2 + 1, 9, 9);
    ToolIcons::paint(p, chevron, QStringLiteral("chevron.down"), palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
}

void PresetMenu::reportSaveFailure(const QString& what)
{
    // The store's error is read right after the failed call and kept with the text, so
    // lastFailure() returns exactly what the box shows.
    m_lastFailure = what + QStringLiteral(", so it lasts only until Tarvel quits. ") + m_store.defaults().lastSaveError();
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Preset Not Saved"), m_lastFailure, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("presetSaveFailure"));
    // open() returns at once, so the calling action goes on to update the face and menu while the
    // warning is still up.
    box->open();
}
