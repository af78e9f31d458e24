/*
 * Builds the compression page, where a video's output is set either as a percentage of the
 * original or as a size in megabytes. The controls are bound to settings keys shared with the job
 * code, so the store carries the values from the controls to the jobs. Changes to the mode or the
 * target run refresh(), which shows the matching row and enables or disables the button. Pressing
 * the button runs enqueue(), which reads the settings again, makes one batch from the listed files
 * and hands it to the queue.
 */
#include "Views/CompressorView.h"

#include "Engine/CompressorJob.h"
#include "Engine/SettingsStore.h"
#include "Views/AddToQueueButton.h"
#include "Views/ControlPanel.h"
#include "Views/ControlRow.h"
#include "Views/Enqueue.h"
#include "Views/FileListBox.h"
#include "Views/ResolutionPicker.h"
#include "Views/SectionNote.h"
#include "Views/SegmentedPicker.h"
#include "Views/SettingBinding.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QLabel>
#include <QSlider>
#include <cmath>

using CompressorJob::Mode;

CompressorView::CompressorView(JobQueue& queue, SettingsStore& settings, QWidget* parent)
    : ToolPage(Tool::compressor, tr("Shrink videos to a target file size or a fraction of the original."), settings,
               parent)
    , m_queue(queue)
    , m_settings(settings)
{
    // The job code's own defaults serve as the fallback for the controls, so page and job agree
    // while a key is unset.
    const CompressorJob::Settings defaults;
    m_files = new FileListBox(true, false, this);
    addWidget(m_files);

    auto* panel = new ControlPanel(tr("Compression"), this);
    QStringList modes;
    for (Mode m : CompressorJob::allModes())
        modes << CompressorJob::modeText(m);
    // The picker works with the modes' texts, so the default is passed as text too, made by the
    // same function as the list.
    auto* mode = new SegmentedPicker(modes, settings, CompressorJob::modeKey, CompressorJob::modeText(defaults.mode), panel);
    mode->setAccessibleName(tr("Mode"));
    m_modeButtons = mode->buttons();
    panel->addRow(tr("Mode"), mode);

    m_percent = new QSlider(Qt::Horizontal, panel);
    m_percent->setAccessibleName(tr("Output size"));
    m_percent->setMinimumWidth(160);
    // The range of 80 points over 16 steps moves in fives: 10, 15, 20 and so on up to 90.
    SettingBinding::bindSlider(m_percent, settings, CompressorJob::percentKey, defaults.percent, 10, 90, 16);
    m_percentText = new QLabel(panel);
    m_percentText->setFixedWidth(44);
    m_percentText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPixelSize(12);
    m_percentText->setFont(digits);
    m_percentRow = panel->addRow(tr("Output size"), m_percent);
    m_percentRow->addWidget(m_percentText);
    // The fallback is copied into the callback because defaults is a local that is gone once the
    // constructor returns.
    SettingBinding::follow(m_percentText, settings, CompressorJob::percentKey, [this, fallback = defaults.percent] {
        const double v = m_settings.doubleValue(CompressorJob::percentKey, fallback);
        // Casting NaN or infinity to an integer is undefined, so such a stored value shows as
        // "0%". Finite values lose their fraction: 62.9 shows as "62%".
        m_percentText->setText(QString::number(std::isfinite(v) ? qint64(std::trunc(v)) : 0) + QLatin1Char('%'));
    });

    m_target = new QDoubleSpinBox(panel);
    m_target->setAccessibleName(tr("Target size (MB)"));
    m_target->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_target->setAlignment(Qt::AlignRight);
    m_target->setFixedWidth(90);
    // Zero can be entered, and refresh() then disables the button. The lower bound of 0 rules out
    // negative input.
    m_target->setRange(0, 1000000);
    m_target->setDecimals(1);
    m_target->setLocale(QLocale());
    SettingBinding::bindDoubleSpinBox(m_target, settings, CompressorJob::targetMBKey, defaults.targetMB);
    m_sizeRow = panel->addRow(tr("Target size (MB)"), m_target);

    panel->addRow(new ResolutionPicker(settings, CompressorJob::maxHeightKey, panel));

    auto* hevc = new QCheckBox(panel);
    hevc->setAccessibleName(tr("Use HEVC (better quality at small sizes)"));
    SettingBinding::bindCheckBox(hevc, settings, CompressorJob::hevcKey, defaults.hevc);
    panel->addRow(tr("Use HEVC (better quality at small sizes)"), hevc);
    auto* hardware = new QCheckBox(panel);
    hardware->setAccessibleName(tr("Hardware encoding (VAAPI)"));
    SettingBinding::bindHardwareSwitch(hardware, settings);
    panel->addRow(tr("Hardware encoding (VAAPI)"), hardware);
    addWidget(panel);

    addWidget(SectionNote::make(tr("Sizes are approximate. Audio is re-encoded at 128 kbps AAC."), this));

    m_action = new AddToQueueButton(tr("Compress"), this);
    addWidget(m_action);

    connect(m_action, &AddToQueueButton::triggered, this, &CompressorView::enqueue);
    // The count follows the list itself, so it also falls back to zero when enqueue() clears the
    // files.
    connect(m_files, &FileListBox::filesChanged, this, [this] { m_action->setCount(int(m_files->files().size())); });
    // This comes last because refresh() uses both rows and the button, which must exist by then.
    // The percentage isn't followed, as it affects neither visibility nor whether the button is
    // enabled.
    SettingBinding::follow(this, settings, {CompressorJob::modeKey, CompressorJob::targetMBKey}, [this] { refresh(); });
}

void CompressorView::refresh()
{
    // Working from the stored settings instead of the widgets makes the page judge the same values
    // that enqueue() will use. Exactly one of the two rows matches the mode, or none if it is
    // neither of these.
    const CompressorJob::Settings s = CompressorJob::Settings::read(m_settings);
    m_percentRow->setVisible(s.mode == Mode::percent);
    m_sizeRow->setVisible(s.mode == Mode::size);
    // A zero target blocks both modes, as the stored value is what the button checks.
    m_action->setActionEnabled(s.targetMB > 0);
}

void CompressorView::enqueue()
{
    const auto settings = CompressorJob::Settings::read(m_settings);
    // The list is passed along so that it is emptied after queueing. If the batch comes back
    // empty, submit() returns early and the files stay listed.
    Enqueue::submit(m_queue, CompressorJob::batch(settings, m_files->files()), m_files);
}
