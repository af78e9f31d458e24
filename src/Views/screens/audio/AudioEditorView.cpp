/*
 * Builds a page that stacks a section source, an edit panel, an output panel and an export button.
 * The controls are bound to the settings store under the job's own keys, and the button's callback
 * reads the values back from that store. The page therefore keeps no copy of them, and the
 * constructor does nearly all the work.
 */
#include "Views/screens/audio/AudioEditorView.h"

#include "Engine/jobs/AudioEditorJob.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/Enqueue.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/PresetPicker.h"
#include "Views/toolkit/SectionSource.h"
#include "Views/toolkit/SettingBinding.h"
#include "Views/toolkit/ValueSlider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLocale>

AudioEditorView::AudioEditorView(JobQueue& queue, SettingsStore& settings, QWidget* parent)
    : ToolPage(Tool::audioEditor,
               tr("Cut, fade and level audio, or the sound from a video. Drag the yellow handles to keep a section."),
               settings, parent)
    , m_queue(queue)
    , m_settings(settings)
{
    m_source = new SectionSource(MediaTrimmer::Mode::range, this);
    addWidget(m_source);

    auto* edit = new ControlPanel(tr("Edit"), this);
    // The fallbacks in this panel come from a default-constructed AudioEditSettings, so changing a
    // default there changes what the page shows when nothing is stored.
    edit->addRow(tr("Fade in"), new ValueSlider(settings, AudioEditorJob::fadeInKey, AudioEditSettings().fadeIn, 0, 10, 20, 44, fadeText, edit));
    edit->addRow(tr("Fade out"), new ValueSlider(settings, AudioEditorJob::fadeOutKey, AudioEditSettings().fadeOut, 0, 10, 20, 44, fadeText, edit));
    edit->addRow(tr("Volume"), new ValueSlider(settings, AudioEditorJob::volumeKey, AudioEditSettings().volumeDB, -20, 20, 40, 56, volumeText, edit));
    edit->addRow(tr("Normalize loudness (\u221216 LUFS)"),
                 SettingBinding::makeSwitch(edit, settings, AudioEditorJob::normalizeKey, AudioEditSettings().normalize, tr("Normalize loudness")));
    edit->addRow(tr("Trim silence at the start and end"),
                 SettingBinding::makeSwitch(edit, settings, AudioEditorJob::trimSilenceKey, AudioEditSettings().trimSilence, tr("Trim silence")));
    addWidget(edit);

    auto* output = new ControlPanel(tr("Output"), this);
    // Re-reads the audio formats whenever shown, so it follows the encoders ffmpeg offers.
    m_format = new PresetPicker(PresetPicker::Rows::audio, settings, AudioEditorJob::formatKey, AudioEditSettings().presetID, output);
    m_format->setAccessibleName(tr("Format"));
    output->addRow(tr("Format"), m_format);
    addWidget(output);

    m_action = new AddToQueueButton(tr("Export Audio"), this);
    addWidget(m_action);
    // The settings are read when this callback runs, not when the page is built, so a job gets the
    // values of that moment. The file and the section's limits come in as arguments.
    Enqueue::bindSection(m_action, m_source, m_queue, [this](const QString& file, double start, double end) {
        return AudioEditorJob::make(AudioEditSettings::read(m_settings), file, start, end);
    });
}

QString AudioEditorView::fadeText(double seconds)
{
    // Zero gets a word instead of a number. Other values follow the default locale: 1.5 reads "1.5
    // s" in English and "1,5 s" in German.
    if (seconds == 0)
        return tr("Off");
    return QLocale().toString(seconds) + QStringLiteral(" s");
}

QString AudioEditorView::volumeText(double decibels)
{
    return ValueSlider::decibelText(decibels);
}

FileListBox* AudioEditorView::fileList() const
{
    return m_source->fileList();
}
