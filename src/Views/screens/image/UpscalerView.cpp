/*
 * Builds the page that enlarges the listed photos. Scale, noise reduction, sharpening and output
 * format are each bound to their own settings key, with a default-constructed Settings supplying
 * the fallbacks. The button's batch comes from the stored values and the file list, so the
 * controls never pass their state to the job directly.
 */
#include "Views/screens/image/UpscalerView.h"

#include "Engine/core/SettingsStore.h"
#include "Engine/jobs/UpscalerJob.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/Enqueue.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/SectionNote.h"
#include "Views/toolkit/SegmentedPicker.h"
#include "Views/toolkit/SettingBinding.h"
#include "Views/toolkit/ValueSlider.h"

#include <QComboBox>
#include <QLabel>
#include <QSlider>

UpscalerView::UpscalerView(JobQueue& queue, SettingsStore& settings, QWidget* parent)
    : ToolPage(Tool::upscaler,
               tr("Enlarge photos 2\u00d7 to 4\u00d7 with high-quality resampling, noise reduction and sharpening."),
               settings, parent),
      m_queue(queue),
      m_settings(settings)
{
    using namespace UpscalerJob;
    const Settings defaults;

    m_files = new FileListBox(true, true, this);
    addWidget(m_files);

    auto* panel = new ControlPanel(tr("Enlarge"), this);
    QList<SegmentedPicker::Choice> scales;
    // The picker shows the title but stores the factor itself, the same kind of value as the
    // fallback.
    for (double factor : factorChoices)
        scales.append({factorTitle(factor), factor});
    m_scale = new SegmentedPicker(scales, settings, factorKey, defaults.factor, panel);
    m_scale->setAccessibleName(tr("Scale"));
    panel->addRow(tr("Scale"), m_scale);

    // Builds one bound slider with its row. Capturing by reference is fine here because the helper
    // is called just below and does not outlive the constructor.
    const auto strength = [&](const QString& key, double fallback, const QString& name) {
        auto* slider = new ValueSlider(settings, key, fallback, 0, 1, 1000, 40, &strengthText, panel);
        slider->slider()->setAccessibleName(name);
        slider->valueLabel()->setAlignment(Qt::AlignCenter);
        panel->addRow(name, slider);
        return slider;
    };
    m_denoise = strength(denoiseKey, defaults.denoise, tr("Reduce noise"));
    m_sharpen = strength(sharpenKey, defaults.sharpen, tr("Sharpen"));

    m_format = new QComboBox(panel);
    m_format->setAccessibleName(tr("Format"));
    for (const auto& [format, text] : formatValues)
        m_format->addItem(QString::fromUtf8(text));
    // The items carry text and no data, and the fallback is the raw text from the same table.
    // Translating the items would therefore break the match with the stored value.
    SettingBinding::bindComboText(m_format, settings, formatKey, rawValueOf(formatValues, defaults.format));
    panel->addRow(tr("Format"), m_format);
    addWidget(panel);

    addWidget(SectionNote::make(tr("This is classic upscaling: edges stay clean and noise is reduced, but it can't "
                                   "invent detail that isn't in the photo the way AI upscalers do."),
                                this));

    m_action = new AddToQueueButton(tr("Upscale"), this);
    addWidget(m_action);
    // The lambda reads the store each time it runs, so the batch gets the slider positions of that
    // moment.
    Enqueue::bindBatch(m_action, m_files, m_queue,
                       [this](const QStringList& files) { return batch(Settings::read(m_settings), files); });
}
