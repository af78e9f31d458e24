/*
 * Builds the page that turns the listed photos into one image format. The format, size limit and
 * quality controls are each bound to a key in the settings store, and a batch is made by reading
 * that store back along with the file list. The format key also decides whether the quality row is
 * visible.
 */
#include "Views/screens/image/ImageConverterView.h"

#include "Engine/core/SettingsStore.h"
#include "Engine/jobs/ImageConverterJob.h"
#include "Engine/jobs/ImageJob.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/ControlRow.h"
#include "Views/toolkit/Enqueue.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/SegmentedPicker.h"
#include "Views/toolkit/SettingBinding.h"
#include "Views/toolkit/ValueSlider.h"

#include <QComboBox>
#include <QLabel>
#include <QSlider>

ImageConverterView::ImageConverterView(JobQueue& queue, SettingsStore& settings, QWidget* parent)
    : ToolPage(Tool::imageConverter,
               tr("Convert and resize photos \u2014 HEIC, JPEG, PNG, TIFF, GIF, BMP and camera RAW in."), settings, parent),
      m_queue(queue),
      m_settings(settings)
{
    using namespace ImageConverterJob;
    const Settings defaults;

    m_files = new FileListBox(true, true, this);
    addWidget(m_files);

    auto* panel = new ControlPanel(tr("Image output"), this);
    QList<SegmentedPicker::Choice> formats;
    // The upper-cased text is for show and the raw value is what gets stored: "png" appears as
    // "PNG" but is kept as "png".
    for (const ImageFormat& format : ImageFormat::allCases())
        formats.append({format.rawValue().toUpper(), format.rawValue()});
    m_format = new SegmentedPicker(formats, settings, formatKey, defaults.format.rawValue(), panel);
    m_format->setAccessibleName(tr("Format"));
    panel->addRow(tr("Format"), m_format);

    m_maxSize = new QComboBox(panel);
    m_maxSize->setAccessibleName(tr("Max size"));
    // The number rides along as item data, since the binding below works on data and not on the
    // wording.
    for (int choice : maxPixelChoices)
        m_maxSize->addItem(maxPixelText(choice), choice);
    SettingBinding::bindComboData(m_maxSize, settings, maxPixelKey, defaults.maxPixel);
    panel->addRow(tr("Max size"), m_maxSize);

    m_quality = new ValueSlider(settings, qualityKey, defaults.quality, 0.3, 1.0, 700, 44, &ImageJob::percentText, panel);
    m_quality->slider()->setAccessibleName(tr("Quality"));
    m_quality->valueLabel()->setAlignment(Qt::AlignCenter);
    // The row is kept as well as the slider, so that the whole line can be hidden, title included.
    m_qualityRow = panel->addRow(tr("Quality"), m_quality);
    addWidget(panel);

    m_action = new AddToQueueButton(tr("Convert Images"), this);
    addWidget(m_action);

    // Reading the store inside the lambda picks up changes made after the page was built.
    Enqueue::bindBatch(m_action, m_files, m_queue,
                       [this](const QStringList& files) { return batch(Settings::read(m_settings), files); });
    // Only the lossy formats use a quality; the stored one stays for when they come back.
    SettingBinding::follow(this, settings, formatKey,
                           [this] { m_qualityRow->setVisible(Settings::read(m_settings).format.isLossy()); });
}
