/*
 * Builds a page that applies one set of edits to a batch of files. Its controls are bound to the
 * settings store by QuickEditJob's keys, and a follower on the edit keys calls refresh() to update
 * the volume row and the action button. When the button is used, the callback reads the store
 * again and makes jobs only if some edit differs from neutral. The same hasChanges() test on the
 * settings thus decides both the button state and the queuing.
 */
#include "Views/screens/video/QuickEditView.h"

#include "Engine/jobs/QuickEditJob.h"
#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/ControlRow.h"
#include "Views/toolkit/Enqueue.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/ResolutionPicker.h"
#include "Views/toolkit/SettingBinding.h"
#include "Views/toolkit/ValueSlider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QSlider>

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
    // The data is the clockwise angle in degrees, so a quarter turn counter-clockwise is stored as
    // 270. The texts are only for display.
    m_rotate->addItem(tr("None"), 0);
    m_rotate->addItem(tr("90\u00b0 clockwise"), 90);
    m_rotate->addItem(tr("180\u00b0"), 180);
    m_rotate->addItem(tr("90\u00b0 counter-clockwise"), 270);
    SettingBinding::bindComboData(m_rotate, settings, QuickEditJob::rotationKey, 0);
    picture->addRow(tr("Rotate"), m_rotate);
    picture->addRow(tr("Flip horizontally"), SettingBinding::makeSwitch(picture, settings, QuickEditJob::flipHKey, false,
                                                                       tr("Flip horizontally")));
    picture->addRow(tr("Flip vertically"), SettingBinding::makeSwitch(picture, settings, QuickEditJob::flipVKey, false,
                                                                     tr("Flip vertically")));
    picture->addRow(new ResolutionPicker(settings, QuickEditJob::maxHeightKey, picture));
    addWidget(picture);

    auto* timing = new ControlPanel(tr("Timing & sound"), this);
    m_speed = new QComboBox(timing);
    m_speed->setAccessibleName(tr("Speed"));
    // Each factor is stored as a double, the same type as the 1.0 default given to the binding
    // below.
    for (double factor : QuickEditJob::speeds())
        m_speed->addItem(speedText(factor), factor);
    SettingBinding::bindComboData(m_speed, settings, QuickEditJob::speedKey, 1.0);
    timing->addRow(tr("Speed"), m_speed);
    timing->addRow(tr("Remove audio"),
                   SettingBinding::makeSwitch(timing, settings, QuickEditJob::muteKey, false, tr("Remove audio")));

    auto* volume = new ValueSlider(settings, QuickEditJob::volumeKey, 0, -20, 20, 40, 56, volumeText, timing);
    volume->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred); // fills the row
    m_volume = volume->slider();
    m_volume->setAccessibleName(tr("Volume"));
    // The label and slider belong to the ValueSlider; the page keeps pointers to them for direct
    // access.
    m_volumeText = volume->valueLabel();
    m_volumeRow = timing->addRow(tr("Volume"), volume);

    timing->addRow(tr("Hardware encoding (VAAPI)"),
        SettingBinding::makeHardwareSwitch(timing, settings, tr("Hardware encoding (VAAPI)")));
    addWidget(timing);

    m_action = new AddToQueueButton(tr("Apply Edits"), this);
    addWidget(m_action);
    // With no edits the callback returns an empty list, so it does not depend on the button being
    // disabled. Settings are read at this moment, not when the page is built.
    Enqueue::bindBatch(m_action, m_files, m_queue, [this](const QStringList& files) {
        const auto settings = QuickEditJob::Settings::read(m_settings);
        return settings.hasChanges() ? QuickEditJob::batch(settings, files) : QList<JobPtr>{};
    });
    // The list must name each key that hasChanges() depends on. An edit added without its key here
    // would leave the button in its old state until another listed key changes. The hardware
    // switch is not among them.
    SettingBinding::follow(this, settings,
                           {QuickEditJob::rotationKey, QuickEditJob::flipHKey, QuickEditJob::flipVKey,
                            QuickEditJob::speedKey, QuickEditJob::muteKey, QuickEditJob::volumeKey,
                            QuickEditJob::maxHeightKey},
                           [this] { refresh(); });
}

QString QuickEditView::volumeText(double volumeDB)
{
    return ValueSlider::decibelText(volumeDB);
}

QString QuickEditView::speedText(double speed)
{
    // Exact comparison works because 1.0 has an exact binary form and the offered factors are
    // passed in unrounded.
    if (speed == 1.0)
        return tr("Normal (1\u00d7)");
    // QLocale picks the decimal separator, so 0.25 reads "0.25×" in English and "0,25×" in German.
    return QLocale().toString(speed) + QStringLiteral("\u00d7");
}

bool QuickEditView::hasChanges() const
{
    return QuickEditJob::Settings::read(m_settings).hasChanges();
}

void QuickEditView::refresh()
{
    const auto s = QuickEditJob::Settings::read(m_settings);
    // Muting leaves no sound to adjust, so the row is hidden. The stored volume is not touched and
    // shows again when mute is turned off.
    m_volumeRow->setVisible(!s.mute);
    m_action->setActionEnabled(s.hasChanges());
}
