/*
 * Builds the footer row and keeps its button in step with the state held in the widget. The
 * setters store a label, symbol, count or condition and end in refresh(), which works out text,
 * enabled state and icon from the stored values, so a caller may set them in any order. A click
 * and the shortcuts both end in press(), the one place here that emits triggered().
 */
#include "Views/toolkit/AddToQueueButton.h"
#include "Engine/core/GlobalKeys.h"

#include "Engine/core/AppSettings.h"
#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/ElidedLabel.h"
#include "Views/toolkit/OutputFolderLabel.h"
#include "Views/theme/Studio.h"
#include "Views/theme/StudioActionStyle.h"
#include "Views/theme/ToolIcons.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

#include <algorithm>

AddToQueueButton::AddToQueueButton(const QString& label, QWidget* parent)
    : QWidget(parent)
    , m_label(label)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_folderLabel = new OutputFolderLabel(this);
    m_button = new QPushButton(this);
    StudioActionStyle::apply(m_button);
    row->addWidget(m_folderLabel, 1);
    row->addSpacing(12);
    row->addWidget(m_button);

    connect(m_button, &QPushButton::clicked, this, &AddToQueueButton::press);
    // Return and the keypad's Enter are different keys to Qt, so each gets a shortcut of its own.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &AddToQueueButton::press);
        // More than one action in a window: the first one that can act takes the shortcut.
        connect(shortcut, &QShortcut::activatedAmbiguously, this, [this] {
            for (AddToQueueButton* b : window()->findChildren<AddToQueueButton*>())
                if (b->isVisible() && b->canTrigger()) {
                    if (b == this)
                        press();
                    return;
                }
        });
    }
    Studio::onAppearanceChange(this, [this] { refresh(); }); // the action's icon
}

QString AddToQueueButton::buttonText(const QString& label, int count)
{
    if (count < 2)
        return label;
    return label + " (" + QString::number(count) + " files)";
}

void AddToQueueButton::setLabel(const QString& label)
{
    m_label = label;
    refresh();
}

void AddToQueueButton::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    refresh();
}

void AddToQueueButton::setCount(int count)
{
    // A negative count is stored as 0: -3 becomes 0, count() reports 0 and the action is disabled.
    m_count = std::max(0, count);
    refresh();
}

void AddToQueueButton::setActionEnabled(bool enabled)
{
    m_enabled = enabled;
    refresh();
}

QString AddToQueueButton::folderText() const
{
    return m_folderLabel->text();
}

// Two conditions must hold: the count and condition behind canTrigger(), and isEnabled(), which is
// false when this widget or a parent has been disabled as a whole.
void AddToQueueButton::press()
{
    // The shortcut reaches here even while the button is greyed out.
    if (!canTrigger() || !isEnabled())
        return;
    Q_EMIT triggered();
}

void AddToQueueButton::refresh()
{
    m_button->setText(buttonText());
    m_button->setEnabled(canTrigger());
    // The symbol is tinted when the icon is made, so its colour is chosen again here to match the
    // state: nearly opaque black when the action can run, muted when it can't.
    m_button->setIcon(ToolIcons::icon(m_symbol, canTrigger() ? QColor(0, 0, 0, 224) : Studio::muted(), 12));
}
