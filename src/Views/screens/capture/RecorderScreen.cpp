/*
 * Builds the recorder page and keeps it in step with a shared recorder object that owns the
 * recording state. Button presses and the shortcut go to the recorder; its change signal comes
 * back, refills the source lists and redraws the page. Which display or window is chosen lives in
 * this page, while the other options live in the settings store and are combined with that choice
 * when a recording starts. Showing the page refreshes the sources and starts a sound server check,
 * whose answer also outlives the page.
 */
#include "Views/screens/capture/RecorderScreen.h"

#include "Engine/capture/CaptureBackend.h"
#include "Engine/capture/ScreenRecorder.h"
#include "Engine/capture/SoundServer.h"
#include "Engine/core/SettingsStore.h"
#include "Views/screens/capture/CaptureParts.h"
#include "Views/screens/capture/RecordingTrayItem.h"
#include "Views/screens/capture/ScreenPermissionNote.h"
#include "Views/theme/Studio.h"
#include "Views/theme/StudioActionStyle.h"
#include "Views/theme/StudioPanel.h"
#include "Views/theme/ToolIcons.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/ControlRow.h"
#include "Views/toolkit/OutputFolderLabel.h"
#include "Views/toolkit/SectionNote.h"
#include "Views/toolkit/SegmentedPicker.h"
#include "Views/toolkit/SettingBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

namespace {

// The last answer of any page's check, so a page built anew shows it at once.
std::optional<bool>& lastSoundAnswer()
{
    // Empty until the first check has answered. Callers get a reference, so the same function
    // serves to read the answer and to replace it.
    static std::optional<bool> answer;
    return answer;
}

QLabel* bigLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    QFont f = label->font();
    f.setPixelSize(22);
    f.setWeight(QFont::DemiBold);
    f.setStyleHint(QFont::Monospace); // steady digits while the clock runs
    label->setFont(f);
    return label;
}

} // namespace

// The recorder is shared and not owned here, so it may already be busy when this page is built;
// the redraw at the end of the constructor picks up whatever state it is in.
RecorderScreen::RecorderScreen(SettingsStore& settings, QWidget* parent)
    : ToolPage(Tool::recorder, tr("Record your screen or a single window, with the computer\u2019s sound and your microphone."),
               settings, parent)
    , m_settings(settings)
    , m_recorder(ScreenRecorder::shared())
    , m_soundServer(lastSoundAnswer())
{
    RecordingTrayItem::install(m_recorder);

    m_note = new ScreenPermissionNote([this](bool) { refresh(); }, this);
    addWidget(m_note);

    // The status strip: what the recorder is doing, and the one place a recording starts.
    auto* strip = new StudioPanel(this);
    strip->setMinimumHeight(66);
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(16, 16, 16, 16);
    stripRow->setSpacing(14);
    // One row of controls per state; only the current state's row is shown.
    auto statePage = [&](int stretch, const QList<QWidget*>& parts) {
        auto* page = new QWidget(strip);
        auto* row = new QHBoxLayout(page);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(14);
        // The parts are created without a parent and get their page as owner here. The hint takes
        // the spare width, so m_hint must be assigned before the first statePage call.
        for (QWidget* part : parts) {
            part->setParent(page);
            row->addWidget(part, part == m_hint ? 1 : 0);
        }
        // The order of the statePage calls fixes the indexes redraw uses: 0 idle, 1 countdown, 2
        // recording, 3 saving. A new row put between them would shift the later ones.
        m_status << page;
        stripRow->addWidget(page, stretch);
    };
    m_start = new QPushButton(tr("Start Recording"));
    StudioActionStyle::apply(m_start);
    m_start->setToolTip(tr("Start recording (Ctrl+Shift+R)"));
    m_hint = new QLabel;
    m_hint->setWordWrap(true); // two lines in a narrow window
    m_hint->setMinimumWidth(160);
    Studio::keepTextColour(m_hint, &Studio::muted);
    statePage(10, {m_start, m_hint}); // the hint takes the room before the folder

    m_countdownText = bigLabel(nullptr);
    m_cancel = new QPushButton(tr("Cancel"));
    statePage(0, {m_countdownText, m_cancel});

    m_clock = bigLabel(nullptr);
    m_stopButton = new QPushButton(tr("Stop"));
    StudioActionStyle::apply(m_stopButton);
    m_stopButton->setToolTip(tr("Stop recording (Ctrl+Shift+R)"));
    statePage(0, {new CaptureParts::Dot, m_clock, m_stopButton});

    auto* spinner = new QProgressBar;
    // Minimum and maximum both 0 make Qt show a busy indicator instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setFixedSize(60, 6);
    spinner->setTextVisible(false);
    auto* savingText = new QLabel(tr("Saving the recording\u2026"));
    Studio::keepTextColour(savingText, &Studio::muted);
    statePage(0, {spinner, savingText});
    stripRow->addStretch(1);
    auto* folder = new OutputFolderLabel(strip);
    folder->keepWidth(200);
    stripRow->addWidget(folder, 0);
    addWidget(strip);

    auto error = CaptureParts::errorLine(this);
    m_errorLine = error.line;
    m_error = error.text;
    m_errorIcon = error.icon;
    addWidget(m_errorLine);

    // Settings, editable only while idle.
    m_settingsBox = new QWidget(this);
    auto* settingsColumn = new QVBoxLayout(m_settingsBox);
    settingsColumn->setContentsMargins(0, 0, 0, 0);
    settingsColumn->setSpacing(18);

    auto* source = new ControlPanel(tr("Source"), m_settingsBox);
    m_sourcePicker = new SegmentedPicker({tr("Whole screen"), tr("One window")}, source);
    source->addRow(tr("Record"), m_sourcePicker);
    m_displays = new QComboBox(source);
    m_displays->setAccessibleName(tr("Display"));
    m_displayRow = source->addRow(tr("Display"), m_displays);
    // x11grab sees every shown window; ours step aside instead of being left out.
    m_displayNote = SectionNote::make(tr("Tarvel\u2019s own windows are hidden while the screen is recorded."), source);
    source->addWidget(m_displayNote);
    m_windows = new QComboBox(source);
    m_windows->setAccessibleName(tr("Window"));
    m_refresh = new QToolButton(source);
    m_refresh->setAutoRaise(true);
    m_refresh->setToolTip(tr("Refresh the window list"));
    m_windowRow = source->addRow(tr("Window"), m_windows);
    m_windowRow->addWidget(m_refresh);
    m_windowNote = SectionNote::make(
        tr("This display can\u2019t keep a covered window\u2019s picture: windows that cover the recorded window show in the recording."), source);
    source->addWidget(m_windowNote);
    // Starts empty; redraw writes the text, which depends on the source type and on what the
    // desktop can share.
    m_chooserNote = SectionNote::make(QString(), source);
    source->addWidget(m_chooserNote);
    settingsColumn->addWidget(source);

    auto* sound = new ControlPanel(tr("Sound"), m_settingsBox);
    m_systemAudio = SettingBinding::makeSwitch(sound, settings, RecordingOptions::systemAudioKey,
                                               RecordingOptions {}.systemAudio, tr("Computer sound"));
    sound->addRow(tr("Computer sound"), m_systemAudio);
    m_microphone = SettingBinding::makeSwitch(sound, settings, RecordingOptions::microphoneKey,
                                              RecordingOptions {}.microphone, tr("Microphone"));
    sound->addRow(tr("Microphone"), m_microphone);
    m_soundNote = SectionNote::make(
        tr("No sound server (PulseAudio or PipeWire) is running, so recordings have no sound."), sound);
    sound->addWidget(m_soundNote);
    settingsColumn->addWidget(sound);

    const RecordingOptions defaults;
    auto* video = new ControlPanel(tr("Video"), m_settingsBox);
    video->addRow(tr("Show the pointer"), SettingBinding::makeSwitch(video, settings, RecordingOptions::cursorKey,
                                                                    defaults.showCursor, tr("Show the pointer")));
    m_clicks = SettingBinding::makeSwitch(video, settings, RecordingOptions::clicksKey, defaults.showClicks,
                                          tr("Highlight clicks"));
    video->addRow(tr("Highlight clicks"), m_clicks);
    video->addRow(tr("Frame rate"), CaptureParts::valuePicker({tr("30 fps"), tr("60 fps")}, {30, 60}, settings,
                                                             RecordingOptions::fpsKey, defaults.fps, video));
    video->addRow(tr("Full HiDPI resolution"), SettingBinding::makeSwitch(video, settings, RecordingOptions::retinaKey,
                                                                         defaults.retina, tr("Full HiDPI resolution")));
    // The codec is stored as a Boolean, so the second segment stands for true. The labels and
    // values have to stay in the same order.
    video->addRow(tr("Codec"), CaptureParts::valuePicker({tr("H.264"), tr("HEVC (smaller)")}, {false, true}, settings,
                                                        RecordingOptions::hevcKey, defaults.hevc, video));
    video->addRow(tr("Countdown"), CaptureParts::secondsPicker(settings, RecordingOptions::countdownKey,
                                                              defaults.countdown, video));
    video->addRow(tr("Hide Tarvel while recording"),
                  SettingBinding::makeSwitch(video, settings, RecordingOptions::hideAppKey, defaults.hideApp,
                                             tr("Hide Tarvel while recording")));
    settingsColumn->addWidget(video);
    addWidget(m_settingsBox);

    m_recent = new ControlPanel(tr("Recent recordings"), this);
    auto* rowsBox = new QWidget(m_recent);
    m_recentRows = new QVBoxLayout(rowsBox);
    m_recentRows->setContentsMargins(0, 0, 0, 0);
    m_recentRows->setSpacing(6);
    m_recent->addWidget(rowsBox);
    addWidget(m_recent);

    Studio::onAppearanceChange(this, [this] {
        m_start->setIcon(ToolIcons::icon(QStringLiteral("record.circle"), QColor(0, 0, 0, 224), 14));
        m_stopButton->setIcon(ToolIcons::icon(QStringLiteral("stop.fill"), QColor(0, 0, 0, 224), 12));
        m_refresh->setIcon(ToolIcons::icon(QStringLiteral("arrow.clockwise"), Studio::ink(), 14));
    });

    // The picker's index 0 is a whole screen and 1 is a window; setRecordWindow turns the same
    // flag back into an index.
    connect(m_sourcePicker, &SegmentedPicker::picked, this, [this](int index) { setRecordWindow(index == 1); });
    // QComboBox emits activated when the user picks an item, not when code changes the index, so
    // refilling the list in fillSources can't overwrite m_displayID through this connection. The
    // window list below works the same way.
    connect(m_displays, &QComboBox::activated, this,
            [this](int index) { m_displayID = m_displays->itemData(index).toUInt(); redraw(); });
    connect(m_windows, &QComboBox::activated, this,
            [this](int index) { m_windowID = m_windows->itemData(index).toUInt(); redraw(); });
    connect(m_refresh, &QToolButton::clicked, this, &RecorderScreen::refresh);
    connect(m_start, &QPushButton::clicked, this, &RecorderScreen::pressStart);
    connect(m_cancel, &QPushButton::clicked, &m_recorder, &ScreenRecorder::cancelCountdown);
    connect(m_stopButton, &QPushButton::clicked, &m_recorder, &ScreenRecorder::stop);
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), this);
    // The shortcut works from anywhere in the active window, not just when this page has the
    // focus.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &RecorderScreen::pressShortcut);

    // The lists are refilled from what the recorder already holds; no new scan is asked for here,
    // unlike in refresh.
    connect(&m_recorder, &ScreenRecorder::changed, this, [this] {
        fillSources();
        redraw();
    });
    // The running clock changes one label instead of calling redraw, which would also rebuild the
    // rows of recent recordings on each tick.
    connect(&m_recorder, &ScreenRecorder::elapsedChanged, this,
            [this](double seconds) { m_clock->setText(ScreenRecorder::clock(seconds)); });
    // The hint beside the start button tells whether the app will hide, so it has to follow this
    // setting.
    SettingBinding::follow(this, settings, RecordingOptions::hideAppKey, [this] { redraw(); });
    // After the switches' own bindings, so a preset applied meanwhile doesn't turn them on.
    SettingBinding::follow(this, settings, {RecordingOptions::systemAudioKey, RecordingOptions::microphoneKey},
                           [this] { showSound(); });
    m_sourcePicker->setCurrentIndex(0);
    // This first fill shows what the recorder already knows. The fresh scan comes from showEvent,
    // when the page appears.
    fillSources();
    showSound();
    redraw();
}

// Built anew on each call from the stored settings plus the chosen source, so the result is a
// snapshot: later changes to the switches don't reach options already handed out.
RecordingOptions RecorderScreen::options() const
{
    RecordingOptions o = RecordingOptions::read(m_settings, m_recordWindow ? RecordingOptions::Source::window(m_windowID)
                                                                           : RecordingOptions::Source::display(m_displayID));
    // m_soundServer is an optional, and an empty one doesn't equal false. Sound is thus dropped
    // only after a check has said no; while the answer is unknown, the stored choices stand.
    if (m_soundServer == false)
        o.systemAudio = o.microphone = false; // the picture alone rather than no recording
    return o;
}

bool RecorderScreen::canStart() const
{
    // When the system picks the source, the page's own IDs play no part, so it is enough that the
    // backend is available and can record the chosen kind of source.
    CaptureBackend& backend = CaptureBackend::current();
    if (backend.systemPicksSources())
        return backend.available() && (!m_recordWindow || backend.recordsWindows());
    if (m_recordWindow) {
        // The chosen window may have closed since it was picked, so its ID must still be in the
        // recorder's list. For displays a list that isn't empty is enough, as refresh moves
        // m_displayID to a listed one.
        const QList<CaptureWindow> windows = m_recorder.windows();
        return std::any_of(windows.begin(), windows.end(), [this](const CaptureWindow& w) { return w.windowID == m_windowID; });
    }
    return !m_recorder.displays().isEmpty();
}

// Scans the sources first and then repairs the selection, because the checks below need the new
// lists. The sound check reports through its own callback, so nothing here waits for its answer.
void RecorderScreen::refresh()
{
    checkSoundServer();
    m_recorder.refreshSources();
    const QList<CaptureDisplay> displays = m_recorder.displays();
    // A choice that is still listed is kept, otherwise the first entry takes over. With displays 3
    // and 5 listed, a chosen 5 stays and a chosen 4 becomes 3; with none listed the ID becomes 0.
    // Windows follow the same rule.
    if (std::none_of(displays.begin(), displays.end(), [this](const CaptureDisplay& d) { return d.displayID == m_displayID; }))
        m_displayID = displays.isEmpty() ? 0 : displays.first().displayID;
    const QList<CaptureWindow> windows = m_recorder.windows();
    if (std::none_of(windows.begin(), windows.end(), [this](const CaptureWindow& w) { return w.windowID == m_windowID; }))
        m_windowID = windows.isEmpty() ? 0 : windows.first().windowID;
    fillSources();
    redraw();
}

void RecorderScreen::checkSoundServer()
{
    // Numbers the checks so that a late answer can be told from the newest one. If check 2 starts
    // before check 1 has answered, the callback of check 1 finds m_soundCheck at 2 and leaves the
    // page as it is.
    const int check = ++m_soundCheck;
    SoundServer::check(this, [this, check](bool answers) {
        // Recorded before the number is compared, so an answer this page skips still reaches pages
        // built later.
        lastSoundAnswer() = answers;
        if (check != m_soundCheck)
            return;
        m_soundServer = answers;
        showSound();
    });
}

void RecorderScreen::showSound()
{
    // An unknown answer counts as available, so the switches aren't greyed out before the first
    // check has finished.
    const bool off = m_soundServer == false;
    const std::pair<QCheckBox*, const QString*> switches[]
        = {{m_systemAudio, &RecordingOptions::systemAudioKey}, {m_microphone, &RecordingOptions::microphoneKey}};
    const RecordingOptions defaults;
    for (const auto& [box, key] : switches) {
        // The comparison is between addresses of the key constants, not their texts, so the table
        // above must point at those same constants.
        const bool fallback = key == &RecordingOptions::systemAudioKey ? defaults.systemAudio : defaults.microphone;
        // Shown, never written: the stored choice comes back with the sound server.
        const QSignalBlocker quiet(box);
        box->setChecked(!off && m_settings.boolValue(*key, fallback));
        box->setEnabled(!off);
    }
    m_soundNote->setVisible(off);
}

// Checks canStart again at the press, since the sources may have changed after the button was last
// enabled. The options are put together at this moment too.
void RecorderScreen::pressStart()
{
    // While a check is under way, the last answer holds.
    if (canStart())
        m_recorder.start(options());
}

// Sets the picker as well as the flag, so a call from elsewhere leaves both in agreement.
void RecorderScreen::setRecordWindow(bool window)
{
    m_recordWindow = window;
    m_sourcePicker->setCurrentIndex(window ? 1 : 0);
    redraw();
}

// An ID that isn't in the list is kept as it is: the combo box then shows no selection, and
// canStart refuses it where the page does the choosing.
void RecorderScreen::setWindowID(quint32 id)
{
    m_windowID = id;
    fillSources();
    redraw();
}

void RecorderScreen::showEvent(QShowEvent* event)
{
    ToolPage::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Skipping them limits the refresh to the times the application itself shows the
    // page.
    if (!event->spontaneous())
        refresh();
}

void RecorderScreen::fillSources()
{
    // Clearing and refilling would otherwise send index changes for half-built lists. The blockers
    // last until the function returns and so cover the final setCurrentIndex calls too.
    const QSignalBlocker blockDisplays(m_displays);
    const QSignalBlocker blockWindows(m_windows);
    m_displays->clear();
    for (const CaptureDisplay& d : m_recorder.displays())
        m_displays->addItem(ScreenRecorder::displayName(d), d.displayID);
    // findData gives -1 for an ID that isn't listed, which leaves the box without a selection
    // instead of showing a wrong display.
    m_displays->setCurrentIndex(m_displays->findData(m_displayID));
    m_windows->clear();
    const QList<CaptureWindow> windows = m_recorder.windows();
    // The placeholder carries ID 0, the value refresh gives m_windowID when there are no windows,
    // so findData below selects it and its text shows.
    if (windows.isEmpty())
        m_windows->addItem(tr("No windows found"), 0u);
    for (const CaptureWindow& w : windows)
        m_windows->addItem(ScreenRecorder::windowName(w), w.windowID);
    m_windows->setCurrentIndex(m_windows->findData(m_windowID));
}

void RecorderScreen::fillRecent()
{
    // The rows are replaced on each call, and the whole panel is hidden while there is nothing to
    // list.
    CaptureParts::fillFileRows(m_recentRows, m_recorder.recordings(), QStringLiteral("film"));
    m_recent->setVisible(!m_recorder.recordings().isEmpty());
}

// Sets everything that depends on the recorder's state, the chosen source or the backend, and
// works from current values alone. It can therefore be called after any change, in any order and
// repeatedly.
void RecorderScreen::redraw()
{
    const ScreenRecorder::State state = m_recorder.state();
    using Kind = ScreenRecorder::State::Kind;
    m_note->setVisible(m_recorder.permissionDenied());
    // Any kind other than idle, countdown or recording ends up at 3, the saving row.
    const int shown = state.kind == Kind::idle ? 0 : state.kind == Kind::countdown ? 1 : state.kind == Kind::recording ? 2 : 3;
    for (qsizetype i = 0; i < m_status.size(); ++i)
        m_status[i]->setVisible(i == shown);
    // While ffmpeg gets going a second start would do nothing.
    m_start->setEnabled(canStart() && !m_recorder.isStarting());
    // What the recording will do with the source as chosen now, whatever the switch says.
    const bool hides = ScreenRecorder::hidesApp(options());
    // There are four hints: whether the app hides decides the first part, and whether a stop
    // button exists in the tray decides where the user is told to stop.
    if (m_recorder.stopInTray())
        m_hint->setText(hides ? tr("Tarvel hides while recording. Stop from the button in the tray.")
                              : tr("Stop here or from the button in the tray."));
    else
        m_hint->setText(hides ? tr("Tarvel minimises while recording. Open it again to stop.") : tr("Stop here."));
    // Filled in whatever the state, as the label is seen only while its row is the visible one.
    m_countdownText->setText(tr("Recording in %1\u2026").arg(state.count));
    // Gives the clock its value at once, so the row doesn't show an old time until the next
    // elapsedChanged.
    m_clock->setText(ScreenRecorder::clock(m_recorder.elapsed()));
    const QString message = m_recorder.errorMessage();
    m_error->setText(message);
    m_errorLine->setVisible(!message.isEmpty());
    // Disabling the box disables the controls inside it as well, without changing their own
    // enabled flags, so those set elsewhere, such as the sound switches, hold again once the
    // recorder is idle.
    m_settingsBox->setEnabled(state.kind == Kind::idle);
    // On Wayland the desktop's chooser stands in for our lists, and no program may draw
    // over the others.
    CaptureBackend& backend = CaptureBackend::current();
    const bool chooser = backend.systemPicksSources();
    // At most one of the two source rows is visible, and neither when the desktop's chooser takes
    // their place.
    m_displayRow->setVisible(!m_recordWindow && !chooser);
    m_displayNote->setVisible(!m_recordWindow);
    m_windowRow->setVisible(m_recordWindow && !chooser);
    m_windowNote->setVisible(m_recordWindow && !chooser && !m_recorder.windowsRecordCovered());
    m_chooserNote->setVisible(chooser);
    if (chooser)
        m_chooserNote->setText(!m_recordWindow ? tr("Your desktop asks which screen to record when you start, and "
                                                    "remembers the choice for next time.")
                                   : backend.recordsWindows() ? tr("Your desktop asks which window to record when you "
                                                                   "start, and remembers the choice for next time.")
                                                              : tr("This desktop shares whole screens only, not single "
                                                                   "windows."));
    // Only the switch is disabled; its stored value stays. The tooltip says why, and an empty
    // string removes it again.
    m_clicks->setEnabled(!chooser);
    m_clicks->setToolTip(chooser ? tr("Click rings need an X11 desktop.") : QString());
    fillRecent();
}

// One shortcut both starts and stops, depending on the state; during the countdown or while saving
// it does nothing. It clicks the buttons instead of calling the recorder, so it takes the same
// path as the mouse.
void RecorderScreen::pressShortcut()
{
    const ScreenRecorder::State::Kind kind = m_recorder.state().kind;
    if (kind == ScreenRecorder::State::Kind::idle && m_start->isEnabled())
        m_start->click();
    else if (kind == ScreenRecorder::State::Kind::recording)
        m_stopButton->click();
}
