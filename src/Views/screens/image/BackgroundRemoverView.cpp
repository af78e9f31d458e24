/*
 * Builds the page that queues photos for background removal: a file list on top, a panel with one
 * crop switch, then the action button. The switch is tied to the settings store, so a batch is
 * made from the stored settings and the listed files, not from the widgets.
 */
#include "Views/screens/image/BackgroundRemoverView.h"

#include "Engine/core/SettingsStore.h"
#include "Engine/jobs/BackgroundRemoverJob.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/Enqueue.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/SettingBinding.h"

#include <QCheckBox>

BackgroundRemoverView::BackgroundRemoverView(JobQueue& queue, SettingsStore& settings, QWidget* parent)
    : ToolPage(Tool::backgroundRemover,
               tr("Cut out the main subject of a photo on-device with the ISNet segmentation model. Saves "
                  "transparent PNGs."),
               settings, parent),
      m_queue(queue),
      m_settings(settings)
{
    using namespace BackgroundRemoverJob;
    m_files = new FileListBox(true, true, this);
    addWidget(m_files);

    auto* panel = new ControlPanel(tr("Cutout options"), this);
    m_crop = SettingBinding::makeSwitch(panel, settings, cropKey, Settings {}.cropToSubject, tr("Crop to the subject"));
    panel->addRow(tr("Crop to the subject"), m_crop);
    addWidget(panel);

    m_action = new AddToQueueButton(tr("Remove Backgrounds"), this);
    addWidget(m_action);
    // Settings are read when the batch is built, not when the page is, so a switch flipped later
    // still counts.
    Enqueue::bindBatch(m_action, m_files, m_queue,
                       [this](const QStringList& files) { return batch(Settings::read(m_settings), files); });
}
