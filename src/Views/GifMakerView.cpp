/*
 * Lets the user pick one section of a video and queue it as a GIF. The constructor does all the
 * wiring: the controls write to the settings store, the section source supplies file, start and
 * end, and the action button's callback joins the two into a job.
 */
#include "Views/GifMakerView.h"

#include "Engine/GifJob.h"
#include "Engine/JobQueue.h"
#include "Engine/SettingsStore.h"
#include "Views/AddToQueueButton.h"
#include "Views/ControlPanel.h"
#include "Views/ControlRow.h"
#include "Views/Enqueue.h"
#include "Views/FileListBox.h"
#include "Views/SectionSource.h"
#include "Views/SettingBinding.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

GifMakerView::GifMakerView(JobQueue& queue, SettingsStore& settings, QWidget* parent)
    : ToolPage(Tool::gif, tr("Turn a section of a video into a high-quality animated GIF. Select up to 30 seconds."),
               settings, parent)
    , m_queue(queue)
    , m_settings(settings)
{
    m_source = new SectionSource(MediaTrimmer::Mode::range, this);
    // The limit comes from GifJob, so picker and job share one number.
    m_source->setMaxLength(GifJob::maxLength);
    addWidget(m_source);

    auto* output = new ControlPanel(tr("GIF output"), this);
    auto* rateBox = new QWidget(output);
    auto* rateRow = new QHBoxLayout(rateBox);
    rateRow->setContentsMargins(0, 0, 0, 0);
    rateRow->setSpacing(8);
    m_fps = new QSlider(Qt::Horizontal, rateBox);
    m_fps->setMinimumWidth(160);
    m_fps->setAccessibleName(tr("Frame rate"));
    auto* rateText = new QLabel(rateBox);
    rateText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    rateText->setFixedWidth(50);
    rateText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rateRow->addWidget(m_fps, 1);
    rateRow->addWidget(rateText);
    // From 5 to 30 in 25 steps, so one step is (30 - 5) / 25 = 1 fps.
    SettingBinding::bindSlider(m_fps, settings, "gif.fps", 15, 5, 30, 25);
    // The fallback of 15 has to match the slider's, or label and slider would disagree while
    // nothing is stored.
    SettingBinding::follow(rateText, settings, "gif.fps", [this, rateText] {
        rateText->setText(QString::asprintf("%lld fps", static_cast<long long>(
                                                            GifJob::wholeFrameRate(m_settings.doubleValue("gif.fps", 15)))));
    });
    output->addRow(tr("Frame rate"), rateBox);

    m_width = new QComboBox(output);
    m_width->setAccessibleName(tr("Width"));
    // The number goes in as item data, which the binding below works with; the text is only for
    // display.
    for (int w : {320, 480, 640, 800, 1080})
        m_width->addItem(QString::asprintf("%lld px", static_cast<long long>(w)), w);
    SettingBinding::bindComboData(m_width, settings, "gif.width", 480);
    output->addRow(tr("Width"), m_width);
    addWidget(output);

    m_action = new AddToQueueButton(tr("Make GIF"), this);
    addWidget(m_action);
    // Settings are read when the callback runs, so a job gets the values of that moment.
    Enqueue::bindSection(m_action, m_source, m_queue, [this](const QString& file, double start, double end) {
        return GifJob::make(GifSettings::read(m_settings), file, start, end);
    });
}

FileListBox* GifMakerView::fileList() const
{
    return m_source->fileList();
}
