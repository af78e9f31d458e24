/*
 * Builds the compression page, whose controls read and write the settings store directly, with no
 * copy of the values in the view. A settings change leads to refresh(), which shows the row for
 * the chosen mode and enables the button. When jobs are queued, the settings are read from the
 * store again and turned into a batch for the listed files.
 */
#include "Views/screens/video/CompressorView.h"

#include "Engine/jobs/CompressorJob.h"
#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/ControlRow.h"
#include "Views/toolkit/Enqueue.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/ResolutionPicker.h"
#include "Views/toolkit/SectionNote.h"
#include "Views/toolkit/SegmentedPicker.h"
#include "Views/toolkit/SettingBinding.h"
#include "Views/toolkit/ValueSlider.h"

#include <QCheckBox>
#include <QLabel>
#include <QDoubleSpinBox>
#include <QSlider>
#include <cmath>

using CompressorJob::Mode;

CompressorView::CompressorView(JobQueue& queue, SettingsStore& settings, QWidget* parent)
    : ToolPage(Tool::compressor, tr("Shrink videos to a target file size or a fraction of the original."), settings,
               parent)
    , m_queue(queue)
    , m_settings(settings)
{
    // A default-constructed Settings supplies the fallback values for the controls below, which
    // keeps them in step with the job's own defaults.
    const CompressorJob::Settings defaults;
    m_files = new FileListBox(true, false, this);
    addWidget(m_files);

    auto* panel = new ControlPanel(tr("Compression"), this);
    QStringList modes;
    for (Mode m : CompressorJob::allModes())
        modes << CompressorJob::modeText(m);
    auto* mode = new SegmentedPicker(modes, settings, CompressorJob::modeKey, CompressorJob::modeText(defaults.mode), panel);
    mode->setAccessibleName(tr("Mode"));
    m_modeButtons = mode->buttons();
    panel->addRow(tr("Mode"), mode);

    // The slider runs from 10 to 90. The label cuts off fractions instead of rounding, so 49.9
    // reads 49%. Infinite or NaN values read 0%, because converting them to an integer is
    // undefined.
    auto* percent = new ValueSlider(settings, CompressorJob::percentKey, defaults.percent, 10, 90, 16, 44, [](double v) {
        return QString::number(std::isfinite(v) ? qint64(std::trunc(v)) : 0) + QLatin1Char('%');
    }, panel);
    percent->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred); // fills the row
    m_percent = percent->slider();
    m_percent->setAccessibleName(tr("Output size"));
    m_percentText = percent->valueLabel();
    m_percentRow = panel->addRow(tr("Output size"), percent);

    m_target = new QDoubleSpinBox(panel);
    m_target->setAccessibleName(tr("Target size (MB)"));
    m_target->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_target->setAlignment(Qt::AlignRight);
    m_target->setFixedWidth(90);
    // Zero can be entered here; refresh() then disables the button instead of the field refusing
    // the value.
    m_target->setRange(0, 1000000);
    m_target->setDecimals(1);
    m_target->setLocale(QLocale());
    SettingBinding::bindDoubleSpinBox(m_target, settings, CompressorJob::targetMBKey, defaults.targetMB);
    m_sizeRow = panel->addRow(tr("Target size (MB)"), m_target);

    panel->addRow(new ResolutionPicker(settings, CompressorJob::maxHeightKey, panel));

    const QString hevcTitle = tr("Use HEVC (better quality at small sizes)");
    panel->addRow(hevcTitle, SettingBinding::makeSwitch(panel, settings, CompressorJob::hevcKey, defaults.hevc, hevcTitle));
    panel->addRow(tr("Hardware encoding (VAAPI)"),
        SettingBinding::makeHardwareSwitch(panel, settings, tr("Hardware encoding (VAAPI)")));
    addWidget(panel);

    addWidget(SectionNote::make(tr("Sizes are approximate. Audio is re-encoded at 128 kbps AAC."), this));

    m_action = new AddToQueueButton(tr("Compress"), this);
    addWidget(m_action);

    // The lambda reads the settings when it is called, not when the page is built, so a batch gets
    // the values stored at that moment.
    Enqueue::bindBatch(m_action, m_files, m_queue, [this](const QStringList& files) {
        return CompressorJob::batch(CompressorJob::Settings::read(m_settings), files);
    });
    // Only the mode and the target size affect what refresh() does, so the percentage needs no
    // entry here. The rows and the button must exist before this registration, as refresh() uses
    // them without a null check.
    SettingBinding::follow(this, settings, {CompressorJob::modeKey, CompressorJob::targetMBKey}, [this] { refresh(); });
}

void CompressorView::refresh()
{
    const CompressorJob::Settings s = CompressorJob::Settings::read(m_settings);
    // The hidden row keeps its stored value, so switching modes back and forth loses no input.
    m_percentRow->setVisible(s.mode == Mode::percent);
    m_sizeRow->setVisible(s.mode == Mode::size);
    // A zero target blocks both modes, as the stored value is what the button checks.
    m_action->setActionEnabled(s.targetMB > 0);
}
