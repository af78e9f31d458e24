/*
 * Builds the page that turns a list of files into audio jobs. The format picker and the loudness
 * switch are bound to the settings under the keys of the job code, and that code reads them back
 * when a batch is made. This view therefore passes on just the file list and holds no option
 * values itself.
 */
#include "Views/AudioExtractorView.h"

#include "Engine/AudioExtractorJob.h"
#include "Engine/SettingsStore.h"
#include "Views/AddToQueueButton.h"
#include "Views/ControlPanel.h"
#include "Views/Enqueue.h"
#include "Views/FileListBox.h"
#include "Views/PresetPicker.h"
#include "Views/SettingBinding.h"

#include <QCheckBox>

AudioExtractorView::AudioExtractorView(JobQueue& queue, SettingsStore& settings, QWidget* parent)
    : ToolPage(Tool::audio, tr("Pull the soundtrack out of videos, or convert audio files."), settings, parent)
    , m_queue(queue)
    , m_settings(settings)
{
    // A default-constructed Settings supplies the fallbacks for the controls, so an untouched page
    // shows the same defaults that the job code declares.
    const AudioExtractorJob::Settings defaults;
    m_files = new FileListBox(true, false, this);
    addWidget(m_files);

    auto* panel = new ControlPanel(tr("Audio output"), this);
    m_picker = new PresetPicker(PresetPicker::Rows::audio, settings, AudioExtractorJob::presetKey, defaults.presetID,
                                panel);
    m_picker->setAccessibleName(tr("Format"));
    panel->addRow(tr("Format"), m_picker);
    // One string serves as both the row's label and the switch's title, so the two can't drift
    // apart.
    const QString normalizeTitle = tr("Normalize loudness (EBU R128, \u221216 LUFS)");
    panel->addRow(normalizeTitle, SettingBinding::makeSwitch(panel, settings, AudioExtractorJob::normalizeKey,
                                                             defaults.normalize, normalizeTitle));
    addWidget(panel);

    m_action = new AddToQueueButton(tr("Extract Audio"), this);
    addWidget(m_action);
    // Reading the settings inside the callback makes the batch use the choices of that moment, not
    // those from when the page was built.
    Enqueue::bindBatch(m_action, m_files, m_queue, [this](const QStringList& files) {
        return AudioExtractorJob::batch(AudioExtractorJob::Settings::read(m_settings), files);
    });
}
