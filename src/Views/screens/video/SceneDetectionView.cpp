/*
 * Runs the scene finder from picking a video to saving its scenes. analyze starts a background
 * pass, whose progress is posted back to the GUI thread and whose result reaches finishAnalysis,
 * which fills m_scenes, selects them all, builds the cards and starts loading pictures one by one.
 * m_selected, keyed by scene index, is the master copy of the selection. Code that changes it
 * calls refreshSelection afterwards, and code that changes the scenes, the message or the analysis
 * state calls refreshState. Clips and stills are submitted to the job queue, while the CSV list is
 * written directly.
 */
#include "Views/screens/video/SceneDetectionView.h"

#include "Engine/analysis/SceneAnalysis.h"
#include "Engine/core/Background.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/core/ToolError.h"
#include "Engine/preview/FrameGrabber.h"
#include "Views/screens/video/SceneCard.h"
#include "Views/screens/video/SceneGrid.h"
#include "Views/theme/Studio.h"
#include "Views/theme/StudioActionStyle.h"
#include "Views/theme/ToolIcons.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/ControlRow.h"
#include "Views/toolkit/Enqueue.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/FileReveal.h"
#include "Views/toolkit/SectionNote.h"
#include "Views/toolkit/SegmentedPicker.h"
#include "Views/toolkit/SettingBinding.h"
#include "Views/toolkit/ValueSlider.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace {

using namespace SceneExportJob;

// Names the "Sensitivity" row and the "More cuts" caption built in the constructor, so a change to
// either text belongs here too.
const QString noCuts = QStringLiteral("No cuts found. Try moving Sensitivity toward More cuts.");

// Rethrowing is how the type behind an exception_ptr is found. The pointer must not be null, so
// finishAnalysis tests its stopped flag first: a pass that succeeded but was stopped carries no
// error and never gets here.
bool isCancellation(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(11);
    label->setFont(f);
    Studio::keepTextColour(label, &Studio::muted);
    return label;
}

QLabel* callout(QWidget* parent)
{
    auto* label = new QLabel(parent);
    QFont f = label->font();
    f.setPixelSize(12);
    label->setFont(f);
    Studio::keepTextColour(label, &Studio::muted);
    return label;
}

} // namespace

SceneDetectionView::SceneDetectionView(JobQueue& queue, SettingsStore& settings, QWidget* parent)
    : ToolPage(Tool::scenes, tr("Find every cut in a video, then split it into one clip per scene."), settings, parent),
      m_queue(queue),
      m_settings(settings)
{
    // The screen works on one video: source() takes the first entry of this list.
    m_files = new FileListBox(false, false, this);
    addWidget(m_files);

    // Detection: sensitivity, shortest scene, and the analysis row.
    auto* detection = new ControlPanel(tr("Detection"), this);
    auto* sensitivity = new QWidget(detection);
    auto* sensitivityRow = new QHBoxLayout(sensitivity);
    sensitivityRow->setContentsMargins(0, 0, 0, 0);
    sensitivityRow->setSpacing(8);
    m_sensitivity = new QSlider(Qt::Horizontal, sensitivity);
    m_sensitivity->setAccessibleName(tr("Sensitivity"));
    m_sensitivity->setMinimumWidth(140);
    // Left end: the fewest cuts (threshold 0.6); right end: the most (0.15).
    SettingBinding::bindSlider(m_sensitivity, settings, thresholdKey, Settings {}.threshold, fewestCuts, mostCuts, 450);
    sensitivityRow->addWidget(caption(tr("Fewer cuts"), sensitivity));
    sensitivityRow->addWidget(m_sensitivity, 1);
    sensitivityRow->addWidget(caption(tr("More cuts"), sensitivity));
    detection->addRow(tr("Sensitivity"), sensitivity);

    // The slider gets ten steps per second of range, matching the one decimal in its label: a
    // range of 4.5 s gives 45 steps. lround matters because the floating-point difference can land
    // just under a whole number, which a plain cast would cut down by one.
    auto* minimum = new ValueSlider(
        settings, minimumKey, Settings {}.minimum, shortestMinimum, longestMinimum,
        int(std::lround((longestMinimum - shortestMinimum) * 10)), 44,
        [](double seconds) { return QLocale().toString(seconds, 'f', 1) + QStringLiteral(" s"); }, detection);
    m_minimumSlider = minimum->slider();
    m_minimumSlider->setAccessibleName(tr("Shortest scene"));
    m_minimumLabel = minimum->valueLabel();
    detection->addRow(tr("Shortest scene"), minimum);

    auto* actionRow = new QWidget(detection);
    auto* action = new QHBoxLayout(actionRow);
    action->setContentsMargins(0, 4, 0, 0);
    action->setSpacing(10);
    m_progressBar = new QProgressBar(actionRow);
    // Progress arrives as a fraction from 0 to 1, and refreshState scales it by this same 1000, so
    // the two must change together.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setTextVisible(false);
    m_progressBar->setMaximumWidth(260);
    m_progressBar->setFixedHeight(6);
    m_progressBar->setAccessibleName(tr("Analysis progress"));
    m_percent = callout(actionRow);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPixelSize(12);
    m_percent->setFont(digits);
    m_cancel = new QPushButton(tr("Cancel"), actionRow);
    m_cancel->setFlat(true);
    m_cancel->setCursor(Qt::PointingHandCursor);
    // Shares the row with the bar, percentage and Cancel button. refreshState hides it during a
    // pass and shows it afterwards if there is a message.
    m_messageLabel = callout(actionRow);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_find = new QPushButton(actionRow);
    StudioActionStyle::apply(m_find);
    action->addWidget(m_progressBar, 1);
    action->addWidget(m_percent);
    action->addWidget(m_cancel);
    action->addWidget(m_messageLabel, 1);
    action->addStretch();
    action->addWidget(m_find);
    detection->addWidget(actionRow);
    addWidget(detection);

    // The scenes found.
    m_scenesPanel = new ControlPanel(QString(), this);
    auto* selectRow = new QHBoxLayout;
    selectRow->setSpacing(8);
    auto* all = new QPushButton(tr("Select All"), m_scenesPanel);
    auto* none = new QPushButton(tr("Select None"), m_scenesPanel);
    selectRow->addWidget(all);
    selectRow->addWidget(none);
    selectRow->addStretch();
    m_scenesPanel->contentLayout()->addLayout(selectRow);
    m_grid = new SceneGrid(m_scenesPanel);
    m_scenesPanel->addWidget(m_grid);
    addWidget(m_scenesPanel);

    // Export.
    m_exportPanel = new ControlPanel(tr("Export"), this);
    QStringList methods;
    // Buttons follow the order of splitMethods, the same table that supplies the stored value of
    // the default below.
    for (const auto& [method, text] : splitMethods)
        methods << QString::fromUtf8(text);
    auto* picker
        = new SegmentedPicker(methods, settings, methodKey, rawValueOf(splitMethods, Settings {}.method), m_exportPanel);
    picker->setAccessibleName(tr("Split method"));
    m_exportPanel->addRow(tr("Split method"), picker);
    QCheckBox* hardware = SettingBinding::makeHardwareSwitch(m_exportPanel, settings, tr("Use VAAPI"));
    hardware->setToolTip(tr("Use the computer\u2019s hardware encoder through VAAPI"));
    m_hardwareRow = m_exportPanel->addRow(tr("Hardware encoding (VAAPI)"), hardware);
    m_methodNote = SectionNote::make(QString(), m_exportPanel);
    QFont note = m_methodNote->font();
    note.setPixelSize(12);
    m_methodNote->setFont(note);
    m_exportPanel->addWidget(m_methodNote);
    auto* exportRow = new QHBoxLayout;
    exportRow->setSpacing(8);
    m_csv = new QPushButton(tr("Save Scene List (CSV)"), m_exportPanel);
    m_stills = new QPushButton(tr("Save a Still of Each Scene"), m_exportPanel);
    m_split = new AddToQueueButton(splitLabel(0), m_exportPanel);
    m_split->setSymbol(QStringLiteral("scissors"));
    exportRow->addWidget(m_csv);
    exportRow->addWidget(m_stills);
    exportRow->addSpacing(8);
    exportRow->addWidget(m_split, 1);
    m_exportPanel->contentLayout()->addLayout(exportRow);
    addWidget(m_exportPanel);

    connect(m_files, &FileListBox::filesChanged, this, &SceneDetectionView::fileChanged);
    connect(m_find, &QPushButton::clicked, this, &SceneDetectionView::analyze);
    // Ctrl+Return presses the primary action, as on every screen: Find until there are
    // scenes, then Split (whose own shortcut takes over, so only one is ever live).
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        // The shortcut belongs to the window, not to the button, so it fires even while Find is
        // disabled. Without this test Ctrl+Return would bypass the button's state.
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_find->isEnabled())
                analyze();
        });
        m_findShortcuts.append(shortcut);
    }
    m_find->setToolTip(tr("Find the cuts in the video (Ctrl+Return)"));
    connect(m_cancel, &QPushButton::clicked, this, &SceneDetectionView::cancelAnalysis);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape cancels only while the focus is on this screen or one of its children, which leaves
    // the key free for the rest of the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &SceneDetectionView::cancelAnalysis);
    m_cancel->setToolTip(tr("Stop the analysis (Esc)"));
    connect(all, &QPushButton::clicked, this, &SceneDetectionView::selectAll);
    connect(none, &QPushButton::clicked, this, &SceneDetectionView::selectNone);
    connect(m_csv, &QPushButton::clicked, this, &SceneDetectionView::saveCSV);
    connect(m_stills, &QPushButton::clicked, this, &SceneDetectionView::saveStills);
    connect(m_split, &AddToQueueButton::triggered, this, &SceneDetectionView::split);
    // Registered after the hardware row and the method note exist, since refreshMethod uses both.
    SettingBinding::follow(this, settings, methodKey, [this] { refreshMethod(); });
    // The Find icon is painted in a theme colour, so a change of appearance has to go through
    // refreshState to redraw it.
    Studio::onAppearanceChange(this, [this] { refreshState(); });
    // These two come last because they touch widgets from all the panels, the grid and the buttons
    // included. With no scenes yet, they leave the scene and export panels hidden.
    refreshSelection();
    refreshState();
}

// request_stop only sets a flag and does not wait for the worker. The worker's lambda holds its
// own shared_ptr to the stop source, so the source outlives this view.
SceneDetectionView::~SceneDetectionView()
{
    // Leaving the tool stops the pass: its ffmpeg is terminated, its outcome dropped.
    if (m_analysis)
        m_analysis->request_stop();
    ++m_thumbnailRun;
}

// value(0) gives an empty string when nothing is listed, which the callers take to mean that there
// is no file.
QString SceneDetectionView::source() const
{
    return m_files->files().value(0);
}

// Only 1 takes the singular; 0 gives "Split 0 Scenes", the label the button starts with.
QString SceneDetectionView::splitLabel(int count)
{
    return QStringLiteral("Split ") + QString::number(count)
        + (count == 1 ? QStringLiteral(" Scene") : QStringLiteral(" Scenes"));
}

QString SceneDetectionView::countTitle(int scenes, int selected)
{
    return QString::number(scenes) + QStringLiteral(" scenes \u00b7 ") + QString::number(selected)
        + QStringLiteral(" selected");
}

// Walks m_scenes rather than m_selected because a QSet has no useful order; clips and stills are
// therefore handed over in the order of the scene list, however the user clicked.
QList<DetectedScene> SceneDetectionView::selectedScenes() const
{
    QList<DetectedScene> chosen;
    for (const DetectedScene& scene : m_scenes)
        if (m_selected.contains(scene.index))
            chosen.append(scene);
    return chosen;
}

// Does nothing without a file or while a pass is running, so at most one pass exists at a time.
// Earlier scenes stay in place until the new result arrives.
void SceneDetectionView::analyze()
{
    const QString file = source();
    if (file.isEmpty() || m_analyzing)
        return;
    // File and settings are copied on the GUI thread before the work starts. Moving a slider
    // during the pass affects only the next one, and the worker never touches the view's members.
    const Settings settings = Settings::read(m_settings);
    m_analyzing = true;
    m_progress = 0;
    m_message.clear();
    refreshState();

    const quint64 run = ++m_run;
    auto stop = std::make_shared<std::stop_source>();
    m_analysis = stop;
    // Progress is reported by the pass, away from the GUI thread, so it is posted to qApp, which
    // outlives the view. The QPointer is tested only inside the posted call, on the thread where
    // the view is destroyed. The m_run and m_analyzing tests drop reports still queued when their
    // pass has ended.
    QPointer<SceneDetectionView> self(this);
    auto progress = [self, run](double fraction) {
        QMetaObject::invokeMethod(
            qApp,
            [self, run, fraction] {
                if (self && self->m_run == run && self->m_analyzing) {
                    self->m_progress = fraction;
                    self->refreshState();
                }
            },
            Qt::QueuedConnection);
    };
    Background::run(
        this,
        [file, settings, progress, stop] {
            return SceneAnalysis::run(file, settings.threshold, settings.minimum, progress, stop->get_token());
        },
        [this, run](Background::Outcome<SceneAnalysis> outcome) {
            // The pointer refers into outcome and is valid only during this call, so
            // finishAnalysis copies whatever it keeps.
            finishAnalysis(run, outcome.ok() ? &*outcome.value : nullptr, outcome.error);
        });
}

// Only asks the pass to stop. The screen stays in its analysing state, with Find disabled, until
// finishAnalysis runs. Between passes m_analysis is null and the call does nothing.
void SceneDetectionView::cancelAnalysis()
{
    if (m_analysis)
        m_analysis->request_stop();
}

// Ends a pass in one of three ways: new scenes, "Cancelled." or an error text. In the last two the
// scenes, selection and pictures already on screen are left alone, so cancelling Find Again keeps
// the earlier result.
void SceneDetectionView::finishAnalysis(quint64 run, const SceneAnalysis* result, std::exception_ptr error)
{
    if (run != m_run)
        return;
    // A pass that finished just as it was stopped (the file changed meanwhile) found the
    // scenes of a file that is no longer shown.
    const bool stopped = m_analysis && m_analysis->stop_requested();
    // The stop flag has to be read before the handle is dropped.
    m_analysis.reset();
    if (result && !stopped) {
        m_frameRate = result->frameRate;
        // Pictures are keyed by scene index, and a new pass can use the same indexes for other
        // scenes. Kept pictures would show up on the wrong cards, and nextThumbnail would skip
        // those scenes.
        m_thumbnails.clear();
        m_scenes = result->scenes;
        m_selected.clear();
        for (const DetectedScene& scene : std::as_const(m_scenes))
            m_selected.insert(scene.index);
        // A single scene is the whole video, meaning no cut was found. It is still shown and
        // selected.
        m_message = m_scenes.size() == 1 ? noCuts : QString();
        showScenes();
        startThumbnails();
    } else {
        m_message = stopped || isCancellation(error) ? QStringLiteral("Cancelled.") : describeError(error);
    }
    // Cleared before the refresh and the signal, so Find is enabled again and listeners already
    // see isAnalyzing() as false.
    m_analyzing = false;
    refreshSelection();
    refreshState();
    Q_EMIT analysisFinished();
}

// Everything found belongs to the previous file, so it is dropped at once. A pass still running is
// only asked to stop; its late result is discarded by the stopped test in finishAnalysis.
void SceneDetectionView::fileChanged()
{
    cancelAnalysis();
    m_scenes.clear();
    m_selected.clear();
    m_thumbnails.clear();
    // A picture of the old file may still be loading. The new number makes its callback return
    // before it can store that picture under an index of the new file.
    ++m_thumbnailRun;
    m_message.clear();
    showScenes();
    refreshSelection();
    refreshState();
}

// Builds a new card for each scene and hands them all to the grid, which deletes the old ones.
// With no scenes this empties the grid.
void SceneDetectionView::showScenes()
{
    QList<SceneCard*> cards;
    for (const DetectedScene& scene : std::as_const(m_scenes)) {
        auto* card = new SceneCard(scene);
        card->setSelected(m_selected.contains(scene.index));
        if (const auto image = m_thumbnails.constFind(scene.index); image != m_thumbnails.constEnd())
            card->setImage(*image);
        // The index is copied into the lambda because the scene reference ends with the loop,
        // while the click comes much later.
        connect(card, &SceneCard::clicked, this, [this, index = scene.index] { toggle(index); });
        cards.append(card);
    }
    m_grid->setCards(cards);
}

void SceneDetectionView::toggle(qint64 index)
{
    // remove returns false if the index wasn't selected, and only then is it inserted. With {1, 2}
    // selected, toggling 2 leaves {1}, and toggling 2 again restores {1, 2}.
    if (!m_selected.remove(index))
        m_selected.insert(index);
    refreshSelection();
}

void SceneDetectionView::selectAll()
{
    for (const DetectedScene& scene : std::as_const(m_scenes))
        m_selected.insert(scene.index);
    refreshSelection();
}

void SceneDetectionView::selectNone()
{
    m_selected.clear();
    refreshSelection();
}

// Pushes m_selected out to the cards, title, labels and buttons. Cards do not hold the selection
// themselves, so this must follow each change to the set.
void SceneDetectionView::refreshSelection()
{
    const qsizetype count = selectedScenes().size();
    for (SceneCard* card : m_grid->cards())
        card->setSelected(m_selected.contains(card->scene().index));
    m_scenesPanel->setTitle(countTitle(int(m_scenes.size()), int(count)));
    m_split->setLabel(splitLabel(int(count)));
    // Any selection counts as 1 here: five selected scenes pass 1, none pass 0. The real number
    // appears in the label only.
    m_split->setCount(count > 0 ? 1 : 0);
    m_stills->setEnabled(count > 0);
}

// Derives visibility, texts and enabled states afresh from the members, so it can be called
// repeatedly and in any state.
void SceneDetectionView::refreshState()
{
    const bool hasScenes = !m_scenes.isEmpty();
    m_scenesPanel->setVisible(hasScenes);
    m_exportPanel->setVisible(hasScenes);
    m_progressBar->setVisible(m_analyzing);
    m_percent->setVisible(m_analyzing);
    m_cancel->setVisible(m_analyzing);
    m_messageLabel->setVisible(!m_analyzing && !m_message.isEmpty());
    // The bar rounds while the percentage below is cut off: 0.996 sets the bar to 996 of 1000 but
    // reads 99%, so 100% appears only at the very end. Clamping keeps out-of-range reports within
    // both.
    m_progressBar->setValue(int(std::lround(std::clamp(m_progress, 0.0, 1.0) * 1000)));
    m_percent->setText(QString::number(int(std::clamp(m_progress, 0.0, 1.0) * 100)) + QStringLiteral("%"));
    m_messageLabel->setText(m_message);
    m_find->setText(hasScenes ? tr("Find Again") : tr("Find Scenes"));
    // Qt doesn't emit activated when two enabled shortcuts share a key sequence, so Find's must be
    // off before Split's can work.
    for (QShortcut* shortcut : m_findShortcuts)
        shortcut->setEnabled(!hasScenes);
    const bool canFind = !source().isEmpty() && !m_analyzing;
    m_find->setEnabled(canFind);
    m_find->setIcon(
        ToolIcons::icon(QStringLiteral("rectangle.split.3x1"), canFind ? QColor(0, 0, 0, 224) : Studio::muted(), 13));
}

void SceneDetectionView::refreshMethod()
{
    const bool exact = Settings::read(m_settings).method == SplitMethod::exact;
    m_hardwareRow->setVisible(exact);
    m_methodNote->setText(exact ? tr("Exact splits start on the first frame of each scene and stop on its last frame.")
                                : tr("Fast splits copy the video without re-encoding, so they can only cut on keyframes. "
                                     "Clips may start early and end late, showing frames from the neighboring scenes."));
}

void SceneDetectionView::startThumbnails()
{
    // Taking a new number also ends any earlier chain of picture loads.
    nextThumbnail(++m_thumbnailRun, 0);
}

// Loads pictures one at a time: each callback starts the next position, whether its own picture
// succeeded or not. The chain ends at the last scene, or as soon as its run number is out of date.
void SceneDetectionView::nextThumbnail(quint64 run, qsizetype position)
{
    const QString file = source();
    if (run != m_thumbnailRun || file.isEmpty())
        return;
    while (position < m_scenes.size() && m_thumbnails.contains(m_scenes[position].index))
        ++position;
    if (position >= m_scenes.size())
        return;
    // Copied, since m_scenes can be replaced while the picture is being loaded.
    const DetectedScene scene = m_scenes[position];
    Background::run(
        this, [file, at = scene.pictureTime()] { return FrameGrabber::frame(file, at, 360); },
        [this, run, position, index = scene.index](Background::Outcome<QImage> outcome) {
            // Checked again because the file or the scenes may have changed during the load.
            if (run != m_thumbnailRun)
                return;
            if (outcome.ok() && !outcome.value->isNull()) {
                m_thumbnails.insert(index, *outcome.value);
                // The card is looked up by index at this point rather than remembered, because
                // showScenes may have replaced the cards.
                for (SceneCard* card : m_grid->cards())
                    if (card->scene().index == index)
                        card->setImage(*outcome.value);
            } else {
                m_thumbnails.remove(index); // the card keeps its spinner
            }
            nextThumbnail(run, position + 1);
        });
}

void SceneDetectionView::split()
{
    const QString file = source();
    const QList<DetectedScene> chosen = selectedScenes();
    if (file.isEmpty() || chosen.isEmpty())
        return;
    // Settings are read at the click, so the current split method applies. m_frameRate comes from
    // the same pass as the scenes.
    Enqueue::submit(m_queue, clips(Settings::read(m_settings), file, chosen, m_frameRate));
}

void SceneDetectionView::saveStills()
{
    const QString file = source();
    const QList<DetectedScene> chosen = selectedScenes();
    if (file.isEmpty() || chosen.isEmpty())
        return;
    Enqueue::submit(m_queue, stills(file, chosen));
}

// Writes all the scenes, whatever is selected. Success and failure both end up in m_message, which
// the final refreshState puts on screen.
void SceneDetectionView::saveCSV()
{
    const QString file = source();
    if (file.isEmpty())
        return;
    try {
        const QString path = saveSceneList(file, m_scenes);
        FileReveal::reveal(path);
        m_message = QStringLiteral("Saved ") + QFileInfo(path).fileName() + QStringLiteral(".");
    } catch (...) {
        m_message = describeError(std::current_exception());
    }
    refreshState();
}
