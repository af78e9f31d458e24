/*
 * Builds the stabilizer's page: a list of videos, a panel of options and a button that queues the
 * work. The controls are bound to the settings store under their keys and the view keeps no option
 * values itself, so jobs are built from what the store holds when the batch is requested.
 */
#include "Views/screens/video/StabilizerView.h"

#include "Engine/jobs/StabilizerJob.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/Enqueue.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/SegmentedPicker.h"
#include "Views/toolkit/SettingBinding.h"

#include <QCheckBox>
#include <QComboBox>

StabilizerView::StabilizerView(JobQueue& queue, SettingsStore& settings, QWidget* parent)
    : ToolPage(Tool::stabilizer, tr("Smooth out shaky handheld footage. Works in batch."), settings, parent),
      m_queue(queue),
      m_settings(settings)
{
    using namespace StabilizerJob;
    // A default-constructed Settings supplies the default for strength, zoom and output, so those
    // defaults are defined in one place.
    const Settings defaults;

    m_files = new FileListBox(true, false, this);
    addWidget(m_files);

    m_panel = new ControlPanel(tr("Stabilization"), this);
    QStringList strengths;
    // Buttons are added in the order of strengthTitles, and the default is looked up in the same
    // table, so a new strength only has to be added there.
    for (const auto& [strength, title] : strengthTitles)
        strengths << QString::fromUtf8(title);
    auto* strength
        = new SegmentedPicker(strengths, settings, strengthKey, rawValueOf(strengthTitles, defaults.strength), m_panel);
    strength->setAccessibleName(tr("Strength"));
    m_strength = strength->buttons();
    m_panel->addRow(tr("Strength"), strength);

    const QString zoomTitle = tr("Zoom in to hide moving edges");
    m_zoom = SettingBinding::makeSwitch(m_panel, settings, zoomKey, defaults.zoom, zoomTitle);
    m_zoom->setToolTip(tr("Off: the margin shows as black borders that move with the picture"));
    m_panel->addRow(zoomTitle, m_zoom);

    m_output = new QComboBox(m_panel);
    m_output->setAccessibleName(tr("Output"));
    for (const auto& [output, title] : outputTitles)
        m_output->addItem(QString::fromUtf8(title));
    // Bound after the items are added, so the stored choice has an entry to match.
    SettingBinding::bindComboText(m_output, settings, outputKey, rawValueOf(outputTitles, defaults.output));
    m_panel->addRow(tr("Output"), m_output);

    const QString hardwareTitle = tr("Hardware encoding (VAAPI)");
    m_hardware = SettingBinding::makeHardwareSwitch(m_panel, settings, hardwareTitle);
    m_panel->addRow(hardwareTitle, m_hardware);
    addWidget(m_panel);

    m_action = new AddToQueueButton(tr("Stabilize"), this);
    addWidget(m_action);
    // The settings are read inside the lambda, not when the page is built, so later changes to the
    // controls reach the jobs. The lambda captures this because it needs m_settings.
    Enqueue::bindBatch(m_action, m_files, m_queue, [this](const QStringList& files) {
        return StabilizerJob::batch(StabilizerJob::Settings::read(m_settings), files);
    });
}
