/*
 * Offers simple edits for a batch of videos. The controls write straight to the settings store,
 * and a change to an edit setting comes back through refresh(), which updates the volume row and
 * the action button. Pressing the button runs enqueue(), which reads the settings afresh and
 * submits the listed files as one batch, so the widgets themselves hold no state that the jobs
 * depend on.
 */
#include "Views/QuickEditView.h"

#include "Engine/QuickEditJob.h"
#include "Engine/SettingsStore.h"
#include "Views/AddToQueueButton.h"
#include "Views/ControlPanel.h"
#include "Views/ControlRow.h"
#include "Views/Enqueue.h"
#include "Views/FileListBox.h"
#include "Views/ResolutionPicker.h"
#include "Views/SettingBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLocale>
#include <QSlider>
#include <cmath>

namespace {
// The visible label belongs to the panel row, so the box itself carries only an accessible name
// for screen readers. An unset key counts as off.
QCheckBox* boundSwitch(SettingsStore& settings, const QString& key, const QString& name, QWidget* parent)
{
    auto* box = new QCheckBox(parent);
    box->setAccessibleName(name);
    SettingBinding::bindCheckBox(box, settings, key, false);
    return box;
}
} // namespace

QuickEditView::QuickEditView(JobQueue& queue, SettingsStore& settings, QWidget* parent)
    : ToolPage(Tool::quickEdit, tr("Rotate, flip, change speed, resize or adjust the volume of videos in batch."), settings,
               parent)
    , m_queue(queue)
    , m_settings(settings)
{
    m_files = new FileListBox(true, false, this);
    addWidget(m_files);

    auto* picture = new ControlPanel(tr("Picture"), this);
    m_rotate = new QComboBox(picture);
    m_rotate->setAccessibleName(tr("Rotate"));
    // The item data is the clockwise angle in degrees, which is why a quarter turn
    // counter-clockwise is kept as 270.
    m_rotate->addItem(tr("None"), 0);
    m_rotate->addItem(tr("90\u00b0 clockwise"), 90);
    m_rotate->addItem(tr("180\u00b0"), 180);
    m_rotate->addItem(tr("90\u00b0 counter-clockwise"), 270);
    SettingBinding::bindComboData(m_rotate, settings, QuickEditJob::rotationKey, 0);
    picture->addRow(tr("Rotate"), m_rotate);
    picture->addRow(tr("Flip horizontally"),
                    boundSwitch(settings, QuickEditJob::flipHKey, tr("Flip horizontally"), picture));
    picture->addRow(tr("Flip vertically"), boundSwitch(settings, QuickEditJob::flipVKey, tr("Flip vertically"), picture));
    picture->addRow(new ResolutionPicker(settings, QuickEditJob::maxHeightKey, picture));
    addWidget(picture);

    auto* timing = new ControlPanel(tr("Timing & sound"), this);
    m_speed = new QComboBox(timing);
    m_speed->setAccessibleName(tr("Speed"));
    for (double factor : QuickEditJob::speeds())
        m_speed->addItem(speedText(factor), factor);
    // The default 1.0 is the speed that speedText() calls normal.
    SettingBinding::bindComboData(m_speed, settings, QuickEditJob::speedKey, 1.0);
    timing->addRow(tr("Speed"), m_speed);
    timing->addRow(tr("Remove audio"), boundSwitch(settings, QuickEditJob::muteKey, tr("Remove audio"), timing));

    m_volume = new QSlider(Qt::Horizontal, timing);
    m_volume->setAccessibleName(tr("Volume"));
    m_volume->setMinimumWidth(160);
    // From -20 to 20 in 40 steps, so one step is 1 dB and 0 falls exactly on a step.
    SettingBinding::bindSlider(m_volume, settings, QuickEditJob::volumeKey, 0, -20, 20, 40);
    m_volumeText = new QLabel(timing);
    m_volumeText->setFixedWidth(56);
    m_volumeText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPixelSize(12);
    m_volumeText->setFont(digits);
    m_volumeRow = timing->addRow(tr("Volume"), m_volume);
    // The value text joins the slider's row, so hiding that one row in refresh() takes both away.
    m_volumeRow->addWidget(m_volumeText);

    auto* hardware = new QCheckBox(timing);
    hardware->setAccessibleName(tr("Hardware encoding (VAAPI)"));
    SettingBinding::bindHardwareSwitch(hardware, settings);
    timing->addRow(tr("Hardware encoding (VAAPI)"), hardware);
    addWidget(timing);

    m_action = new AddToQueueButton(tr("Apply Edits"), this);
    addWidget(m_action);
    connect(m_action, &AddToQueueButton::triggered, this, &QuickEditView::enqueue);
    connect(m_files, &FileListBox::filesChanged, this, [this] { m_action->setCount(int(m_files->files().size())); });
    // These keys feed the settings that refresh() reads. A new edit setting has to be added here
    // too, or the button would not react when it changes.
    SettingBinding::follow(this, settings,
                           {QuickEditJob::rotationKey, QuickEditJob::flipHKey, QuickEditJob::flipVKey,
                            QuickEditJob::speedKey, QuickEditJob::muteKey, QuickEditJob::volumeKey,
                            QuickEditJob::maxHeightKey},
                           [this] { refresh(); });
}

// The fraction is cut off towards zero: 3.7 gives "+3 dB" and -3.7 gives "-3 dB". A value that is
// not finite counts as 0, because converting it to an integer would be undefined.
QString QuickEditView::volumeText(double volumeDB)
{
    const qint64 whole = std::isfinite(volumeDB) ? qint64(std::trunc(volumeDB)) : 0;
    return (volumeDB > 0 ? QStringLiteral("+") : QString()) + QString::number(whole) + QStringLiteral(" dB");
}

// Only exactly 1.0 gets the word; other factors use the locale's decimal sign, so 1.5 may read
// "1.5×" or "1,5×".
QString QuickEditView::speedText(double speed)
{
    if (speed == 1.0)
        return tr("Normal (1\u00d7)");
    return QLocale().toString(speed) + QStringLiteral("\u00d7");
}

bool QuickEditView::hasChanges() const
{
    return QuickEditJob::Settings::read(m_settings).hasChanges();
}

// Muting hides the volume row, but the stored volume stays and returns with the row.
void QuickEditView::refresh()
{
    const auto s = QuickEditJob::Settings::read(m_settings);
    m_volumeRow->setVisible(!s.mute);
    m_volumeText->setText(volumeText(s.volumeDB));
    m_action->setActionEnabled(s.hasChanges());
}

void QuickEditView::enqueue()
{
    const auto settings = QuickEditJob::Settings::read(m_settings);
    // Checked again here instead of relying on the button being disabled; without changes the file
    // list is left as it is.
    if (!settings.hasChanges())
        return;
    Enqueue::submit(m_queue, QuickEditJob::batch(settings, m_files->files()), m_files);
}
