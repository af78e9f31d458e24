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
    const AudioExtractorJob::Settings defaults;
    m_files = new FileListBox(true, false, this);
    addWidget(m_files);

    auto* panel = new ControlPanel(tr("Audio output"), this);
    m_picker = new PresetPicker(PresetPicker::Rows::audio, settings, AudioExtractorJob::presetKey, defaults.presetID,
                                panel);
    m_picker->setAccessibleName(tr("Format"));
    panel->addRow(tr("Format"), m_picker);
    const QString normalizeTitle = tr("Normalize loudness (EBU R128, \u221216 LUFS)");
    auto* normalize = new QCheckBox(panel);
    normalize->setAccessibleName(normalizeTitle);
    SettingBinding::bindCheckBox(normalize, settings, AudioExtractorJob::normalizeKey, defaults.normalize);
    panel->addRow(normalizeTitle, normalize);
    addWidget(panel);

    m_action = new AddToQueueButton(tr("Extract Audio"), this);
    addWidget(m_action);
    connect(m_action, &AddToQueueButton::triggered, this, &AudioExtractorView::enqueue);
    connect(m_files, &FileListBox::filesChanged, this, [this] { m_action->setCount(int(m_files->files().size())); });
}

void AudioExtractorView::enqueue()
{
    const auto settings = AudioExtractorJob::Settings::read(m_settings);
    Enqueue::submit(m_queue, AudioExtractorJob::batch(settings, m_files->files()), m_files);
}
