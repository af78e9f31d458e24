/*
 * Wires a range selector to a queue button, so that a press turns the current file, start and end
 * into one trim job. The options are bound to the settings store and read back when that job is
 * made, so each queued cut takes the values of its moment. The fast setting also decides whether
 * the hardware row is shown.
 */
#include "Views/screens/video/TrimView.h"

#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/jobs/TrimJob.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/ControlRow.h"
#include "Views/toolkit/Enqueue.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/SectionSource.h"
#include "Views/toolkit/SettingBinding.h"
#include "Views/toolkit/SectionNote.h"

#include <QCheckBox>
#include <QLabel>

TrimView::TrimView(JobQueue& queue, SettingsStore& settings, QWidget* parent)
    : ToolPage(Tool::trim,
               tr("Cut a section out of a video or audio file. Drag the yellow handles, or press I and O to mark the "
                  "playhead."),
               settings, parent)
    , m_queue(queue)
    , m_settings(settings)
{
    m_source = new SectionSource(MediaTrimmer::Mode::range, this);
    addWidget(m_source);

    auto* options = new ControlPanel(tr("Cut options"), this);
    m_fast = SettingBinding::makeSwitch(options, settings, TrimJob::fastKey, TrimSettings().fast, tr("Fast cut"));
    options->addRow(tr("Fast cut (no re-encode \u2014 cuts land on the nearest keyframe)"), m_fast);
    m_hardwareRow = options->addRow(tr("Hardware encoding (VAAPI)"),
        SettingBinding::makeHardwareSwitch(options, settings, tr("Hardware encoding")));
    addWidget(options);
    // A fast cut does not re-encode, so the hardware encoding choice is hidden while it is on. The
    // row must already exist here, as it is used both as the follower and in the callback.
    SettingBinding::follow(m_hardwareRow, settings, TrimJob::fastKey,
                           [this] { m_hardwareRow->setVisible(!TrimSettings::read(m_settings).fast); });

    addWidget(SectionNote::make(
        tr("The file stays loaded after you add a cut, so you can mark and queue several sections."), this));

    m_action = new AddToQueueButton(tr("Trim"), this);
    addWidget(m_action);
    // The settings are read inside the callback, not captured beforehand, so changing an option
    // between two cuts affects the second one.
    Enqueue::bindSection(m_action, m_source, m_queue, [this](const QString& file, double start, double end) {
        return TrimJob::make(TrimSettings::read(m_settings), file, start, end);
    });
}

FileListBox* TrimView::fileList() const
{
    return m_source->fileList();
}
