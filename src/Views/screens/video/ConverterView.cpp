/*
 * Builds the conversion page, where quick tiles and a full format list work on one stored preset
 * ID. A tile click only writes that ID; the change then reaches refreshFormat(), which marks the
 * matching tile and shows the encoding rows the preset can use. Queued jobs are built from the
 * stored settings, not from the state of the widgets.
 */
#include "Views/screens/video/ConverterView.h"

#include "Engine/jobs/ConverterJob.h"
#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/ControlRow.h"
#include "Views/toolkit/Enqueue.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/FormatTile.h"
#include "Views/toolkit/PresetPicker.h"
#include "Views/toolkit/QualitySlider.h"
#include "Views/toolkit/ResolutionPicker.h"
#include "Views/toolkit/SettingBinding.h"

#include <QCheckBox>
#include <QHBoxLayout>

ConverterView::ConverterView(JobQueue& queue, SettingsStore& settings, QWidget* parent)
    : ToolPage(Tool::converter, tr("Convert video and audio to a new format, one file or a whole batch at a time."),
               settings, parent)
    , m_queue(queue)
    , m_settings(settings)
{
    m_files = new FileListBox(true, false, this);
    addWidget(m_files);

    auto* format = new ControlPanel(tr("Output format"), this);
    auto* tileRow = new QHBoxLayout;
    tileRow->setSpacing(9);
    struct Quick {
        const char* id;
        QString title, detail;
        const char* symbol;
    };
    // Each ID is written to the store as it stands and later looked up through
    // OutputPreset::byID(), so it must be spelled exactly like a known preset's ID.
    const Quick quick[] = {
        {"mp4-h264", tr("H.264"), tr("MP4 \u00b7 Compatible"), "play.rectangle"},
        {"mp4-hevc", tr("HEVC"), tr("MP4 \u00b7 Compact"), "arrow.down.right.and.arrow.up.left"},
        {"mov-prores", tr("ProRes 422"), tr("MOV \u00b7 Editing"), "film"},
    };
    for (const Quick& q : quick) {
        auto* tile = new FormatTile(QString::fromLatin1(q.id), q.title, q.detail, QString::fromLatin1(q.symbol), format);
        // The click does not select the tile itself. Selection follows from the stored value in
        // refreshFormat(), so a choice made in the full list updates the tiles in the same way.
        connect(tile, &FormatTile::clicked, this,
                [this, id = tile->presetID()] { m_settings.setValue(ConverterJob::presetKey, id); });
        tileRow->addWidget(tile, 1);
        m_tiles << tile;
    }
    format->contentLayout()->addLayout(tileRow);
    // Bound to the same key as the tiles, with the same default that refreshFormat() falls back
    // to.
    m_picker = new PresetPicker(PresetPicker::Rows::all, settings, ConverterJob::presetKey,
                                ConverterJob::Settings{}.presetID, format);
    m_picker->setAccessibleName(tr("Output format"));
    format->addRow(tr("All formats"), m_picker);
    addWidget(format);

    m_encoding = new ControlPanel(tr("Encoding"), this);
    m_resolution = new ResolutionPicker(settings, ConverterJob::maxHeightKey, m_encoding);
    m_encoding->addRow(m_resolution);
    m_quality = new QualitySlider(settings, ConverterJob::qualityKey, ConverterJob::Settings{}.quality, m_encoding);
    m_encoding->addRow(m_quality);
    QCheckBox* hardware = SettingBinding::makeHardwareSwitch(m_encoding, settings, tr("Use VAAPI"));
    hardware->setToolTip(tr("Use the computer\u2019s hardware encoder through VAAPI"));
    m_hardware = m_encoding->addRow(tr("Hardware encoding"), hardware);
    addWidget(m_encoding);

    m_action = new AddToQueueButton(tr("Convert"), this);
    addWidget(m_action);

    // Settings are read when the batch is made, so changes up to that moment count.
    Enqueue::bindBatch(m_action, m_files, m_queue, [this](const QStringList& files) {
        return ConverterJob::batch(ConverterJob::Settings::read(m_settings), files);
    });
    // The callback touches the tiles, the encoding panel and its rows, so it is registered after
    // they are all built.
    SettingBinding::follow(this, settings, ConverterJob::presetKey, [this] { refreshFormat(); });
}

void ConverterView::refreshFormat()
{
    const QString stored = m_settings.stringValue(ConverterJob::presetKey, ConverterJob::Settings{}.presetID);
    // A preset chosen from the full list may match none of the tiles, and then no tile is
    // selected.
    for (FormatTile* tile : m_tiles)
        tile->setSelected(tile->presetID() == stored);
    const OutputPreset preset = OutputPreset::byID(stored);
    const bool scales = ConverterJob::scalesVideo(preset);
    // Without a quality or a scaling choice the whole panel goes, which avoids an empty titled
    // box. Hiding it takes the hardware row along, whatever that row's own flag says.
    m_encoding->setVisible(preset.hasQuality || scales);
    m_resolution->setVisible(scales);
    m_quality->setVisible(preset.hasQuality);
    m_hardware->setVisible(preset.supportsHardware);
}
