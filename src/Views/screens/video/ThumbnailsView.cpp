/*
 * Builds a page whose stored mode setting decides which of two jobs it offers: contact sheets for
 * the whole file list, or one frame at the chosen time. A change of that setting reaches
 * applyMode, which swaps the visible controls and ends in refresh, and the source's own changes go
 * straight to refresh. The widgets write to the settings store, and the enqueue methods read sheet
 * options back from it at the moment of the click, so no copy of them is kept here.
 */
#include "Views/screens/video/ThumbnailsView.h"

#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/ControlRow.h"
#include "Views/toolkit/Enqueue.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/SectionSource.h"
#include "Views/toolkit/SegmentedPicker.h"
#include "Views/toolkit/SettingBinding.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>

namespace {

// The number is appended as plain digits without locale grouping, so the lead must bring its own
// space: "Columns: " and 4 give "Columns: 4".
QString countTitle(const QString& lead, qint64 n)
{
    return lead + QString::asprintf("%lld", static_cast<long long>(n));
}

// A stepper: its own label is hidden by the row, which shows the same text.
QSpinBox* stepper(SettingsStore& settings, const QString& key, int fallback, int min, int max, ControlRow* row,
                  const QString& lead, QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    spin->setRange(min, max);
    spin->setSingleStep(1);
    spin->setFixedWidth(64);
    SettingBinding::bindSpinBox(spin, settings, key, fallback);
    // The callback outlives this call, so the key and lead are copied, while settings is held by
    // reference and must outlive the spin box. Both callers pass the row as parent too, so the
    // spin box is deleted with it.
    SettingBinding::follow(spin, settings, key, [&settings, key, fallback, row, spin, lead] {
        const QString text = countTitle(lead, settings.intValue(key, fallback));
        row->titleLabel()->setText(text);
        spin->setAccessibleName(text);
    });
    return spin;
}

} // namespace

ThumbnailsView::ThumbnailsView(JobQueue& queue, SettingsStore& settings, QWidget* parent)
    : ToolPage(Tool::thumbnails,
               tr("Make contact sheets of videos, or scrub to a moment and save that frame as an image."), settings,
               parent)
    , m_queue(queue)
    , m_settings(settings)
{
    // The "Type" picker: one segment per mode.
    QStringList modes;
    // The order matters: modeButton maps sheet to index 0 and frame to index 1.
    for (Mode m : {Mode::sheet, Mode::frame})
        modes << ThumbnailModes::title(m);
    auto* segments = new SegmentedPicker(modes, settings, ThumbnailsJob::modeKey, ThumbnailModes::title(ThumbnailSettings().mode), this);
    segments->setMaximumWidth(320);
    segments->setAccessibleName(tr("Type"));
    m_modeButtons = segments->buttons();
    addWidget(segments);

    m_source = new SectionSource(MediaTrimmer::Mode::point, this);
    // The source's start doubles as the frame time, so frameTime gives 5.0 until it is changed.
    m_source->setStart(5.0);
    // Sheets and frames are made of pictures: a sound file is turned away when added.
    m_source->fileList()->setRefusesAudio(true);
    addWidget(m_source);

    m_sheetPanel = new ControlPanel(tr("Contact sheet"), this);
    m_columnsRow = new ControlRow(tr("Columns: "), nullptr, m_sheetPanel);
    // The row is passed twice, as the parent and as the row whose title shows the number. With 2
    // to 8 columns and 2 to 10 rows, a sheet has between 4 and 80 tiles.
    m_columnsRow->addWidget(stepper(settings, ThumbnailsJob::columnsKey, ThumbnailSettings().columns, 2, 8, m_columnsRow, tr("Columns: "), m_columnsRow));
    m_sheetPanel->addRow(m_columnsRow);
    m_rowsRow = new ControlRow(tr("Rows: "), nullptr, m_sheetPanel);
    m_rowsRow->addWidget(stepper(settings, ThumbnailsJob::rowsKey, ThumbnailSettings().rows, 2, 10, m_rowsRow, tr("Rows: "), m_rowsRow));
    m_sheetPanel->addRow(m_rowsRow);
    auto* tile = new QComboBox(m_sheetPanel);
    tile->setAccessibleName(tr("Tile width"));
    // Each entry carries its width as item data, and the binding works on that number, so the "320
    // px" wording can change without touching the stored 320.
    for (int w : {240, 320, 480})
        tile->addItem(QString::asprintf("%lld px", static_cast<long long>(w)), w);
    SettingBinding::bindComboData(tile, settings, ThumbnailsJob::tileWidthKey, ThumbnailSettings().tileWidth);
    m_sheetPanel->addRow(tr("Tile width"), tile);
    addWidget(m_sheetPanel);

    m_sheetAction = new AddToQueueButton(tr("Make Contact Sheet"), this);
    addWidget(m_sheetAction);
    connect(m_sheetAction, &AddToQueueButton::triggered, this, &ThumbnailsView::enqueueSheets);
    m_frameAction = new AddToQueueButton(tr("Save Frame"), this);
    addWidget(m_frameAction);
    connect(m_frameAction, &AddToQueueButton::triggered, this, &ThumbnailsView::enqueueFrame);

    connect(m_source, &SectionSource::changed, this, &ThumbnailsView::refresh);
    // Set up last because applyMode touches the source, the panel and both buttons, which must
    // exist by then.
    SettingBinding::follow(this, settings, ThumbnailsJob::modeKey, [this] {
        applyMode(ThumbnailSettings::read(m_settings).mode);
    });
}

FileListBox* ThumbnailsView::fileList() const
{
    return m_source->fileList();
}

double ThumbnailsView::frameTime() const
{
    return m_source->start();
}

QAbstractButton* ThumbnailsView::modeButton(Mode mode) const
{
    // An index outside the list gives a null pointer rather than a crash.
    return m_modeButtons.value(mode == Mode::sheet ? 0 : 1);
}

void ThumbnailsView::applyMode(Mode mode)
{
    // Must be worked out before m_mode is overwritten. m_mode starts as sheet, so without
    // m_modeKnown a stored frame mode would look like a switch when it is first applied. Later,
    // going from sheet to frame with five files keeps just the first.
    const bool switched = m_modeKnown && mode != m_mode;
    m_mode = mode;
    m_modeKnown = true;
    const bool sheet = mode == Mode::sheet;
    FileListBox* files = m_source->fileList();
    files->setMultiple(sheet);
    // Only a change to single frame narrows the list; the first value never does.
    if (switched && !sheet && files->files().size() > 1)
        files->setFiles({files->files().first()});
    m_source->setTrimmerShown(!sheet);
    m_sheetPanel->setVisible(sheet);
    m_sheetAction->setVisible(sheet);
    m_frameAction->setVisible(!sheet);
    refresh();
}

void ThumbnailsView::refresh()
{
    const int count = m_source->fileCount();
    m_sheetAction->setCount(count);
    m_frameAction->setCount(count);
    // A frame time belongs to the file once the trimmer has read it.
    m_frameAction->setActionEnabled(m_source->isReady());
}

void ThumbnailsView::enqueueSheets()
{
    const QList<JobPtr> jobs =
        ThumbnailsJob::makeSheets(ThumbnailSettings::read(m_settings), m_source->fileList()->files());
    Enqueue::submit(m_queue, jobs, m_source->fileList());
}

void ThumbnailsView::enqueueFrame()
{
    // Checked again here, so that a trigger arriving before the source is ready queues nothing.
    if (!m_source->isReady())
        return;
    // A null job is dropped. The file list is not passed on, unlike in enqueueSheets, which is why
    // it keeps its file after a frame.
    if (const JobPtr job = ThumbnailsJob::makeFrame(m_source->file(), frameTime()))
        Enqueue::submit(m_queue, {job});
}
