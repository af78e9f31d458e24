/*
 * Lets the user set up and start a screenshot, and lists the saved ones as tiles. Controls write
 * straight to the settings store; redraw() reads it back and derives texts, visible rows and the
 * button's state from it and from the page's few state fields. Capture state comes from the shared
 * taker: its change signal leads to follow(), which copies the state and redraws. The history's
 * change signal leads to fillHistory(), which rebuilds the tiles and hands them to layoutHistory()
 * for placing. Permission is checked separately, when the page is shown, the application becomes
 * active, or a capture ends.
 */
#include "Views/screens/capture/ScreenshotView.h"

#include "Engine/capture/CaptureBackend.h"
#include "Engine/capture/CaptureHistory.h"
#include "Engine/capture/ScreenCapture.h"
#include "Engine/capture/ScreenshotTaker.h"
#include "Engine/core/SettingsStore.h"
#include "Views/screens/capture/CaptureParts.h"
#include "Views/screens/capture/ScreenPermissionNote.h"
#include "Views/screens/capture/ScreenshotThumbnail.h"
#include "Views/theme/Studio.h"
#include "Views/theme/StudioActionStyle.h"
#include "Views/theme/ToolIcons.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/ControlRow.h"
#include "Views/toolkit/OutputFolderLabel.h"
#include "Views/toolkit/SegmentedPicker.h"
#include "Views/toolkit/SettingBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>

namespace {
using ScreenshotCapture::Target;

// The narrowest column and the gap between columns, both in pixels; layoutHistory() counts columns
// with them, so the spacing must match the grid's.
constexpr int tileWidth = 170;
constexpr int tileSpacing = 12;

// Labels follow the order of the target table, so the picker's segments do too.
QStringList modeNames()
{
    QStringList names;
    for (const auto& [target, text] : ScreenshotCapture::targetNames)
        names << QString::fromUtf8(text);
    return names;
}
} // namespace

ScreenshotView::ScreenshotView(SettingsStore& settings, QWidget* parent)
    : ToolPage(Tool::screenshot,
               tr("Capture an area, a window or the whole screen, and save it to a file, the clipboard, or both."),
               settings, parent)
    , m_settings(settings)
{
    using namespace ScreenshotCapture;
    // A default-constructed value supplies the fallback for each control below, which keeps the
    // defaults defined in one place.
    const ScreenshotCapture::Settings defaults;
    // The note reports the fresh answer here, and the redraw hides it once capturing is permitted.
    m_note = new ScreenPermissionNote([this](bool ok) {
        m_permitted = ok;
        redraw();
    }, this);
    addWidget(m_note);

    auto* capturePanel = new ControlPanel(tr("Capture"), this);
    auto* mode = new SegmentedPicker(modeNames(), settings, modeKey, rawValueOf(targetNames, defaults.mode), capturePanel);
    mode->setAccessibleName(tr("What to capture"));
    capturePanel->addRow(tr("What to capture"), mode);
    m_hint = new QLabel(capturePanel);
    m_hint->setWordWrap(true);
    Studio::keepTextColour(m_hint, &Studio::muted);
    capturePanel->addWidget(m_hint);
    m_delayRow = capturePanel->addRow(tr("Delay"), CaptureParts::secondsPicker(settings, delayKey, defaults.delay, capturePanel));
    m_pointerRow = capturePanel->addRow(
        tr("Include the pointer"), SettingBinding::makeSwitch(capturePanel, settings, pointerKey, defaults.pointer,
                                                              tr("Include the pointer")));
    m_shadowRow = capturePanel->addRow(
        tr("Window frame"), SettingBinding::makeSwitch(capturePanel, settings, shadowKey, defaults.shadow, tr("Window frame")));
    capturePanel->addRow(tr("Hide Tarvel while capturing"),
                         SettingBinding::makeSwitch(capturePanel, settings, hideAppKey, defaults.hideApp,
                                                    tr("Hide Tarvel while capturing")));
    capturePanel->addRow(tr("Shutter sound"),
                         SettingBinding::makeSwitch(capturePanel, settings, soundKey, defaults.sound, tr("Shutter sound")));
    addWidget(capturePanel);

    auto* sendPanel = new ControlPanel(tr("Send to"), this);
    sendPanel->addRow(tr("Save to file"),
                      SettingBinding::makeSwitch(sendPanel, settings, toFileKey, defaults.toFile, tr("Save to file")));
    // Labels and values pair up by position: PNG stores false under the JPEG key, and JPEG stores
    // true.
    m_formatRow = sendPanel->addRow(
        tr("Format"), CaptureParts::valuePicker({tr("PNG"), tr("JPEG")}, {false, true}, settings, jpegKey, defaults.jpeg,
                                                sendPanel));
    sendPanel->addRow(tr("Copy to clipboard"), SettingBinding::makeSwitch(sendPanel, settings, toClipboardKey,
                                                                         defaults.toClipboard, tr("Copy to clipboard")));
    addWidget(sendPanel);

    auto* actionRow = new QWidget(this);
    auto* action = new QHBoxLayout(actionRow);
    action->setContentsMargins(0, 0, 0, 0);
    action->setSpacing(12);
    auto* folder = new OutputFolderLabel(actionRow);
    folder->keepWidth(260);
    action->addWidget(folder, 0);
    m_messageLabel = new QLabel(actionRow);
    m_messageLabel->setWordWrap(true);
    action->addWidget(m_messageLabel, 1);
    m_button = new QPushButton(actionRow);
    StudioActionStyle::apply(m_button);
    m_button->setToolTip(tr("Take a screenshot (Ctrl+Return)"));
    action->addWidget(m_button);
    addWidget(actionRow);

    m_recent = new ControlPanel(tr("Recent screenshots"), this);
    m_grid = new QWidget(m_recent);
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setSpacing(tileSpacing);
    m_recent->addWidget(m_grid);
    addWidget(m_recent);

    connect(m_button, &QPushButton::clicked, this, &ScreenshotView::capture);
    // Qt treats the main Return key and the keypad's Enter as different keys, so each needs its
    // own shortcut. The window context makes them work wherever the focus is in this window.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &ScreenshotView::capture);
    }
    // The button's icon and the message's palette hold fixed colours, which would otherwise stay
    // those of the old appearance.
    Studio::onAppearanceChange(this, [this] { redraw(); });
    // These three settings decide which rows show and whether the button is enabled. The others
    // don't alter the page, so they need no redraw.
    SettingBinding::follow(this, settings, {modeKey, toFileKey, toClipboardKey}, [this] { redraw(); });
    connect(&CaptureHistory::shared(), &CaptureHistory::changed, this, &ScreenshotView::fillHistory);
    ScreenshotTaker& taker = ScreenshotTaker::shared();
    connect(&taker, &ScreenshotTaker::changed, this, &ScreenshotView::follow);
    // The attempt itself may have revealed that permission is missing, so the taker's finding
    // replaces the page's. The page is redrawn before its own signal goes out, so listeners find
    // it up to date.
    connect(&taker, &ScreenshotTaker::finished, this, [this] {
        m_permitted = ScreenshotTaker::shared().isPermitted();
        redraw();
        Q_EMIT captureFinished();
    });
    // Permission may have changed while the user was in another application.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            checkPermission();
    });
    // Both calls come last because they touch the widgets created above. The second picks up a
    // capture that was already running, or the last outcome, when the page is built.
    fillHistory();
    follow();
}

// Copies the taker's state instead of tracking changes, so it can be called at any time. It also
// replaces a message that a tile's copy action had put there.
void ScreenshotView::follow()
{
    const ScreenshotTaker& taker = ScreenshotTaker::shared();
    m_busy = taker.isBusy();
    m_message = taker.message();
    m_needsRelaunch = taker.needsRelaunch();
    redraw();
}

QString ScreenshotView::lastSaved() const
{
    // Read from the taker, so a new page also knows the file saved through an earlier one.
    return ScreenshotTaker::shared().lastSaved();
}

void ScreenshotView::showEvent(QShowEvent* event)
{
    ToolPage::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Only shows made by the application lead to a check here.
    if (!event->spontaneous())
        checkPermission();
}

void ScreenshotView::checkPermission()
{
    m_permitted = ScreenCapture::checkPermission();
    redraw();
}

// Brings the whole page in line with the stored settings and the state fields. It changes no
// setting and can be repeated freely, which is why the handlers call it after any change.
void ScreenshotView::redraw()
{
    const ScreenshotCapture::Settings s = ScreenshotCapture::Settings::read(m_settings);
    m_note->setVisible(!m_permitted);
    // On Wayland the desktop's own picker and screenshot service take over.
    CaptureBackend& backend = CaptureBackend::current();
    const bool desktopPicks = backend.systemPicksSources();
    switch (s.mode) {
    case Target::area:
        m_hint->setText(desktopPicks ? tr("Your desktop lets you pick the area to capture.")
                                     : tr("Drag to select an area on one display.") + tr(" Press Esc to cancel."));
        break;
    case Target::window:
        m_hint->setText(desktopPicks ? tr("Your desktop lets you pick the window to capture.")
                                     : tr("Click the window to capture.") + tr(" Press Esc to cancel."));
        break;
    case Target::screen:
        // A grant matters only when the desktop picks the source. Without the desktop's picker the
        // main display is captured; with it, an existing grant means the shared screen is used
        // again, and otherwise a prompt may come.
        m_hint->setText(!desktopPicks            ? tr("Captures the main display.")
                            : backend.hasGrant(false) ? tr("Captures the screen you last shared with Tarvel.")
                                                      : tr("Captures the whole screen; your desktop may ask first."));
        break;
    }
    // Hidden rows keep their stored values, so switching the mode back brings the earlier choices
    // up again.
    m_delayRow->setVisible(s.mode == Target::screen);
    m_pointerRow->setVisible(s.mode == Target::screen);
    m_shadowRow->setVisible(s.mode == Target::window && !desktopPicks);
    m_formatRow->setVisible(s.toFile);
    m_button->setText(m_busy ? tr("Capturing\u2026") : tr("Take Screenshot"));
    // At least one destination is required: with both the file and the clipboard off, the button
    // stays disabled even when nothing is running.
    const bool enabled = !m_busy && (s.toFile || s.toClipboard);
    m_button->setEnabled(enabled);
    // The colour is part of the rendered icon, so it has to be chosen along with the enabled
    // state.
    m_button->setIcon(ToolIcons::icon(QStringLiteral("camera.viewfinder"), enabled ? QColor(0, 0, 0, 224) : Studio::muted(), 14));
    m_messageLabel->setText(m_message);
    // An empty message hides the label altogether.
    m_messageLabel->setVisible(!m_message.isEmpty());
    QPalette pal = m_messageLabel->palette();
    pal.setColor(QPalette::WindowText, m_needsRelaunch ? Studio::error() : Studio::muted());
    m_messageLabel->setPalette(pal);
}

// Shows a text of the page's own, such as a tile's copy result. It lasts until follow() next takes
// over the taker's message.
void ScreenshotView::setMessage(const QString& text)
{
    m_message = text;
    redraw();
}

void ScreenshotView::capture()
{
    // Settings are read at this moment, so changes to rows that cause no redraw still count. The
    // call passes only these values, and the outcome returns through the taker's signals.
    ScreenshotTaker::shared().take(ScreenshotCapture::Settings::read(m_settings));
}

QList<QWidget*> ScreenshotView::thumbnails() const
{
    return m_tiles;
}

void ScreenshotView::fillHistory()
{
    // The list is emptied before the tiles are scheduled for deletion, so it never holds old ones.
    // Deletion waits for the event loop, which keeps a tile alive if its own handler is still
    // running.
    for (QWidget* tile : std::exchange(m_tiles, {}))
        tile->deleteLater();
    for (const QString& path : CaptureHistory::shared().items())
        m_tiles << new ScreenshotThumbnail(path, [this](const QString& text) { setMessage(text); }, m_grid);
    // The column count is at least 1, so zero never matches it. This forces the new tiles to be
    // placed even when the number of columns stays the same.
    m_columns = 0;
    layoutHistory();
    m_recent->setVisible(!m_tiles.isEmpty());
}

void ScreenshotView::layoutHistory()
{
    // As many columns of at least 170 px as the width takes.
    const int width = std::max(tileWidth, m_grid->width() > 0 ? m_grid->width() : this->width() - 64);
    // Adding one gap to the width makes up for the last column having none after it. At 700
    // pixels, 712 / 182 gives 3 columns; a fourth fits from 716, which is 4 x 170 plus 3 x 12.
    const int columns = std::max(1, (width + tileSpacing) / (tileWidth + tileSpacing));
    // Most resize steps don't change the count, and skipping them avoids rebuilding the grid each
    // time.
    if (columns == m_columns)
        return;
    m_columns = columns;
    // Removal only takes a tile out of the layout; it stays a child of the grid widget and can be
    // added again at its new cell.
    for (QWidget* tile : m_tiles)
        m_gridLayout->removeWidget(tile);
    // Fills row by row: with 3 columns, index 4 goes to row 1, column 1, both counted from zero.
    for (qsizetype i = 0; i < m_tiles.size(); ++i)
        m_gridLayout->addWidget(m_tiles[i], int(i / columns), int(i % columns));
    // Equal stretch shares the spare width evenly among the columns in use.
    for (int c = 0; c < columns; ++c)
        m_gridLayout->setColumnStretch(c, 1);
}

void ScreenshotView::resizeEvent(QResizeEvent* event)
{
    ToolPage::resizeEvent(event);
    // Runs after the base class has handled the resize; placement changes only if the column count
    // does.
    layoutHistory();
}

QWidget* ScreenshotView::shadowRow() const
{
    return m_shadowRow;
}
