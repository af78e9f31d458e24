/*
 * Builds a page with a file list, an audio output panel and a button that turns the listed files
 * into a batch of jobs. The panel's controls are bound to the settings store, and the batch is
 * made from that store, so the two meet through the job's keys alone.
 */
#include "Views/screens/audio/AudioExtractorView.h"

#include "Engine/jobs/AudioExtractorJob.h"
#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/Enqueue.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/PresetPicker.h"
#include "Views/toolkit/SettingBinding.h"

#include <QCheckBox>

AudioExtractorView::AudioExtractorView(JobQueue& queue, SettingsStore& settings, QWidget* parent)
    : ToolPage(Tool::audio, tr("Pull the soundtrack out of videos, or convert audio files."), settings, parent)
    , m_queue(queue)
    , m_settings(settings)
{
    // Supplies the fallbacks for both controls, which keeps them in step with the job's own
    // defaults.
    const AudioExtractorJob::Settings defaults;
    m_files = new FileListBox(true, false, this);
    addWidget(m_files);

    auto* panel = new ControlPanel(tr("Audio output"), this);
    m_picker = new PresetPicker(PresetPicker::Rows::audio, settings, AudioExtractorJob::presetKey, defaults.presetID,
                                panel);
    m_picker->setAccessibleName(tr("Format"));
    panel->addRow(tr("Format"), m_picker);
    const QString normalizeTitle = tr("Normalize loudness (EBU R128, \u221216 LUFS)");
    panel->addRow(normalizeTitle, SettingBinding::makeSwitch(panel, settings, AudioExtractorJob::normalizeKey,
                                                             defaults.normalize, normalizeTitle));
    addWidget(panel);

    m_action = new AddToQueueButton(tr("Extract Audio"), this);
    addWidget(m_action);
    // Runs with the list's files and reads the settings at that moment, so changes made after the
    // page was built count.
    Enqueue::bindBatch(m_action, m_files, m_queue, [this](const QStringList& files) {
        return AudioExtractorJob::batch(AudioExtractorJob::Settings::read(m_settings), files);
    });
}
