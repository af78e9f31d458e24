/*
 * Builds a page that turns one range of one video into a GIF job. The frame rate and width
 * controls are tied to the settings store by GifJob's keys. The button's callback reads the store
 * again when it makes a job, so no widget is asked for its value.
 */
#include "Views/screens/video/GifMakerView.h"

#include "Engine/jobs/GifJob.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/Enqueue.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/SectionSource.h"
#include "Views/toolkit/SettingBinding.h"
#include "Views/toolkit/ValueSlider.h"

#include <QComboBox>
#include <QSlider>

GifMakerView::GifMakerView(JobQueue& queue, SettingsStore& settings, QWidget* parent)
    : ToolPage(Tool::gif, tr("Turn a section of a video into a high-quality animated GIF. Select up to 30 seconds."),
               settings, parent)
    , m_queue(queue)
    , m_settings(settings)
{
    m_source = new SectionSource(MediaTrimmer::Mode::range, this);
    // The limit comes from GifJob, but the page description above spells out 30 seconds as fixed
    // text, so the two have to change together.
    m_source->setMaxLength(GifJob::maxLength);
    addWidget(m_source);

    auto* output = new ControlPanel(tr("GIF output"), this);
    // The label shows the rate after GifJob::wholeFrameRate, not the slider's raw double.
    auto* rate = new ValueSlider(settings, GifJob::fpsKey, GifSettings().fps, 5, 30, 25, 50, [](double fps) {
        return QString::asprintf("%lld fps", static_cast<long long>(GifJob::wholeFrameRate(fps)));
    }, output);
    m_fps = rate->slider();
    m_fps->setAccessibleName(tr("Frame rate"));
    output->addRow(tr("Frame rate"), rate);

    m_width = new QComboBox(output);
    m_width->setAccessibleName(tr("Width"));
    // The integer width travels as item data, so the visible text can change without affecting the
    // bound value.
    for (int w : {320, 480, 640, 800, 1080})
        m_width->addItem(QString::asprintf("%lld px", static_cast<long long>(w)), w);
    SettingBinding::bindComboData(m_width, settings, GifJob::widthKey, GifSettings().width);
    output->addRow(tr("Width"), m_width);
    addWidget(output);

    m_action = new AddToQueueButton(tr("Make GIF"), this);
    addWidget(m_action);
    Enqueue::bindSection(m_action, m_source, m_queue, [this](const QString& file, double start, double end) {
        return GifJob::make(GifSettings::read(m_settings), file, start, end);
    });
}

FileListBox* GifMakerView::fileList() const
{
    return m_source->fileList();
}
