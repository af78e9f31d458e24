/*
 * Builds the audio editing page: a source with a section to keep, the edit controls, the output
 * format and an export button. The controls are bound to keys in the settings store, which holds
 * their values, so the page keeps no copies of its own. When a job is to be made, the callback
 * given to the button's binding reads the settings afresh and combines them with the file and the
 * section's start and end. The text helpers turn slider values into the labels beside them, and
 * the filter chain itself is built by the job code.
 */
#include "Views/AudioEditorView.h"

#include "Engine/AudioEditorJob.h"
#include "Engine/JobQueue.h"
#include "Engine/SettingsStore.h"
#include "Views/AddToQueueButton.h"
#include "Views/ControlPanel.h"
#include "Views/ControlRow.h"
#include "Views/Enqueue.h"
#include "Views/FileListBox.h"
#include "Views/PresetPicker.h"
#include "Views/SectionSource.h"
#include "Views/SettingBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSlider>

namespace {

// A slider bound to a key with its value text beside it.
QWidget* sliderWithValue(SettingsStore& settings, const QString& key, double min, double max, int steps,
                         int valueWidth, std::function<QString(double)> text, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* slider = new QSlider(Qt::Horizontal, box);
    slider->setMinimumWidth(160);
    auto* value = new QLabel(box);
    value->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A fixed width keeps the slider from changing length as the text goes from "Off" to "9.5 s".
    value->setFixedWidth(valueWidth);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(slider, 1);
    row->addWidget(value);
    // The default of 0 here must match the one in the label's callback below, or an unset key
    // would show a slider and a text that disagree.
    SettingBinding::bindSlider(slider, settings, key, 0, min, max, steps);
    // The callback outlives this function, so the key and the formatter are captured by value. The
    // settings are captured by reference and must outlive the label.
    SettingBinding::follow(value, settings, key, [&settings, key, value, text] {
        value->setText(text(settings.doubleValue(key, 0)));
    });
    return box;
}

} // namespace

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
    // Ten seconds over 20 steps gives half-second fades.
    edit->addRow(tr("Fade in"), sliderWithValue(settings, "ae.fadeIn", 0, 10, 20, 44, fadeText, edit));
    edit->addRow(tr("Fade out"), sliderWithValue(settings, "ae.fadeOut", 0, 10, 20, 44, fadeText, edit));
    // 40 dB over 40 steps moves in whole decibels, which is why volumeText can drop the fraction.
    edit->addRow(tr("Volume"), sliderWithValue(settings, "ae.volume", -20, 20, 40, 56, volumeText, edit));
    auto* normalize = new QCheckBox(edit);
    normalize->setAccessibleName(tr("Normalize loudness"));
    SettingBinding::bindCheckBox(normalize, settings, "ae.normalize", false);
    edit->addRow(tr("Normalize loudness (\u221216 LUFS)"), normalize);
    auto* trim = new QCheckBox(edit);
    trim->setAccessibleName(tr("Trim silence"));
    SettingBinding::bindCheckBox(trim, settings, "ae.trimSilence", false);
    edit->addRow(tr("Trim silence at the start and end"), trim);
    addWidget(edit);

    auto* output = new ControlPanel(tr("Output"), this);
    // Re-reads the audio formats whenever shown, so it follows the encoders ffmpeg offers.
    m_format = new PresetPicker(PresetPicker::Rows::audio, settings, "ae.format", QStringLiteral("mp3"), output);
    m_format->setAccessibleName(tr("Format"));
    output->addRow(tr("Format"), m_format);
    addWidget(output);

    m_action = new AddToQueueButton(tr("Export Audio"), this);
    addWidget(m_action);
    // The settings are read inside the callback, not here, so a job gets the values in force when
    // it is made. Capturing this gives access to the settings reference held by the page.
    Enqueue::bindSection(m_action, m_source, m_queue, [this](const QString& file, double start, double end) {
        return AudioEditorJob::make(AudioEditSettings::read(m_settings), file, start, end);
    });
}

QString AudioEditorView::filterChain(double length, double fadeIn, double fadeOut, double volumeDB, bool normalize,
                                     bool trimSilence)
{
    return AudioEditorJob::filterChain(length, fadeIn, fadeOut, volumeDB, normalize, trimSilence);
}

QString AudioEditorView::fadeText(double seconds)
{
    // The exact comparison is enough, as zero is the slider's lower end. Other values use the
    // user's locale, so 0.5 may read "0.5 s" or "0,5 s".
    if (seconds == 0)
        return tr("Off");
    return QLocale().toString(seconds) + QStringLiteral(" s");
}

QString AudioEditorView::volumeText(double decibels)
{
    // A minus sign comes from the number itself, so a plus is added for positive values alone: 3
    // gives "+3 dB", 0 gives "0 dB" and -3 gives "-3 dB". The cast cuts toward zero.
    return (decibels > 0 ? QStringLiteral("+") : QString()) + QString::number(qint64(decibels)) + QStringLiteral(" dB");
}

FileListBox* AudioEditorView::fileList() const
{
    return m_source->fileList();
}
