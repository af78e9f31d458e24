/*
 * Builds a page that queues face-following crops for a batch of files. Shape, motion, size, format
 * and the people switch are each bound to a ReframeJob key in the settings store. The button's
 * callback reads all of them back through ReframeJob::Settings, so the store is the only path from
 * the controls to the jobs. The page needs no refresh step because no control here changes
 * another.
 */
#include "Views/screens/video/ReframeView.h"

#include "Engine/core/SettingsStore.h"
#include "Engine/jobs/ReframeJob.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/Enqueue.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/SectionNote.h"
#include "Views/toolkit/SegmentedPicker.h"
#include "Views/toolkit/SettingBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

ReframeView::ReframeView(JobQueue& queue, SettingsStore& settings, QWidget* parent)
    : ToolPage(Tool::reframe, tr("Turn landscape video vertical (or square) with a crop that follows people's faces."),
               settings, parent)
    , m_queue(queue)
    , m_settings(settings)
{
    // A default-constructed Settings supplies the fallback for the controls bound to ReframeJob's
    // keys, so the page keeps no second set of defaults to fall out of step.
    const ReframeJob::Settings defaults;
    m_files = new FileListBox(true, false, this);
    addWidget(m_files);

    auto* reframe = new ControlPanel(tr("Reframe"), this);
    m_shape = new QComboBox(reframe);
    m_shape->setAccessibleName(tr("Shape"));
    // The text joins the raw value and its caption, while the data holds the raw value alone.
    // Rewording a caption therefore leaves the bound value as it was.
    for (AspectPreset shape : ReframeJob::offeredShapes())
        m_shape->addItem(rawValue(shape) + QStringLiteral(" \u00b7 ") + caption(shape), rawValue(shape));
    SettingBinding::bindComboData(m_shape, settings, ReframeJob::shapeKey, rawValue(defaults.shape));
    reframe->addRow(tr("Shape"), m_shape);

    QStringList motions;
    // The segment texts and the default below come from the same table, so the default names one
    // of the segments. These texts are raw values and do not go through tr().
    for (const auto& [motion, text] : ReframeJob::motionRawValues)
        motions << QString::fromUtf8(text);
    m_motion = new SegmentedPicker(motions, settings, ReframeJob::motionKey,
                                   rawValueOf(ReframeJob::motionRawValues, defaults.motion), reframe);
    m_motion->setAccessibleName(tr("Camera motion"));
    reframe->addRow(tr("Camera motion"), m_motion);

    const QString bodies = tr("Follow people when no face is visible");
    reframe->addRow(bodies, SettingBinding::makeSwitch(reframe, settings, ReframeJob::bodiesKey, defaults.includeBodies, bodies));
    addWidget(reframe);

    auto* output = new ControlPanel(tr("Output"), this);
    m_size = new QComboBox(output);
    m_size->setAccessibleName(tr("Size"));
    // Zero means no resizing after the crop; the other entries carry a pixel count, so 1080 is
    // shown as "1080p".
    m_size->addItem(tr("Keep crop resolution"), 0);
    for (int side : {720, 1080, 1440, 2160})
        m_size->addItem(QString::number(side) + QLatin1Char('p'), side);
    SettingBinding::bindComboData(m_size, settings, ReframeJob::sizeKey, defaults.shortSide);
    output->addRow(tr("Size"), m_size);

    // Each choice pairs a translated label with a fixed id such as "mp4-hevc", so the interface
    // language does not affect the id.
    m_format = new SegmentedPicker(QList<SegmentedPicker::Choice> {{tr("MP4 \u00b7 H.264"), QStringLiteral("mp4-h264")},
                                                                   {tr("MP4 \u00b7 HEVC"), QStringLiteral("mp4-hevc")}},
                                   settings, ReframeJob::formatKey, defaults.formatID, output);
    m_format->setAccessibleName(tr("Format"));
    output->addRow(tr("Format"), m_format);
    output->addRow(tr("Hardware encoding (VAAPI)"),
                   SettingBinding::makeHardwareSwitch(output, settings, tr("Hardware encoding (VAAPI)")));
    addWidget(output);

    addWidget(SectionNote::make(
        tr("Reads any video that FFmpeg can decode. Tarvel first finds faces through the whole video, then crops; the "
           "progress bar covers both. When nobody is in view, the crop holds its last position."),
        this));

    m_action = new AddToQueueButton(tr("Reframe"), this);
    addWidget(m_action);

    // The settings are read when the files are queued, so a batch takes the choices as they stand
    // then.
    Enqueue::bindBatch(m_action, m_files, m_queue, [this](const QStringList& files) {
        return ReframeJob::batch(ReframeJob::Settings::read(m_settings), files);
    });
}
