/*
 * Builds the crop page and keeps the preview, the crop box and the stored settings in step. A
 * change in the file list sets up or drops the preview and starts a probe for the picture size;
 * until that answers there is no crop box and no size line. Setting changes go through
 * settingsChanged(), which may re-centre the box before it updates the controls. m_cropRect holds
 * the box in normalized form: the overlay shows a copy and reports drags back, and enqueue()
 * passes it on for a single file.
 */
#include "Views/screens/video/CropView.h"

#include "Engine/core/Background.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/ffmpeg/Probe.h"
#include "Engine/jobs/CropJob.h"
#include "Views/preview/MediaTrimmer.h"
#include "Views/screens/video/AspectTile.h"
#include "Views/screens/video/CropOverlay.h"
#include "Views/theme/Studio.h"
#include "Views/theme/ToolIcons.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/ControlRow.h"
#include "Views/toolkit/Enqueue.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/SectionNote.h"
#include "Views/toolkit/SegmentedPicker.h"
#include "Views/toolkit/SettingBinding.h"
#include "Views/toolkit/TileGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {
// The multiple-files note: an info symbol and one line in the secondary colour.
QWidget* makeNote(const QString& text, QWidget* parent)
{
    auto* note = new QWidget(parent);
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* symbol = new QLabel(note);
    symbol->setFixedSize(14, 14);
    // The colour is baked into the pixmap, so the drawing sits in a callback that can repeat it
    // when the appearance changes.
    Studio::onAppearanceChange(symbol, [symbol] {
        const qreal dpr = symbol->devicePixelRatioF();
        // At a ratio of 2 this makes 28 by 28 real pixels, while painting still uses 14 by 14
        // coordinates.
        QPixmap pixmap(QSize(14, 14) * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        ToolIcons::paint(p, QRect(0, 0, 14, 14), QStringLiteral("info.circle"), Studio::muted());
        // The painter has to let go of the pixmap before the label takes it.
        p.end();
        symbol->setPixmap(pixmap);
    });
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addWidget(SectionNote::make(text, note), 1);
    return note;
}
} // namespace

CropView::CropView(JobQueue& queue, SettingsStore& settings, QWidget* parent)
    : ToolPage(Tool::crop,
               tr("Change a video's shape. Crop it, or keep the whole picture with bars or a blurred background."), settings,
               parent),
      m_queue(queue),
      m_settings(settings)
{
    m_files = new FileListBox(true, false, this);
    addWidget(m_files);

    // The preview of a single file, or the note for several.
    m_previewSlot = new QWidget(this);
    auto* slot = new QVBoxLayout(m_previewSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    addWidget(m_previewSlot);
    m_note = makeNote(tr("Each clip is cropped from its center. Add a single clip to position the crop by hand."), this);
    addWidget(m_note);

    const CropJob::Settings defaults;
    auto* shape = new ControlPanel(tr("Shape"), this);
    auto* grid = new TileGrid(104, 46, 8, shape);
    for (const AspectPreset preset : allAspectPresets()) {
        auto* tile = new AspectTile(preset, grid);
        // Only stores the choice. Selection, crop box and size line follow in settingsChanged(),
        // as they do for a change from elsewhere.
        connect(tile, &AspectTile::clicked, this,
                [this, preset] { m_settings.setValue(CropJob::aspectKey, rawValue(preset)); });
        grid->addTile(tile);
        m_tiles << tile;
    }
    shape->addWidget(grid);
    QStringList methods;
    for (const FitMethod method : allFitMethods())
        methods << rawValue(method);
    auto* method = new SegmentedPicker(methods, settings, CropJob::methodKey, rawValue(defaults.method), shape);
    method->setAccessibleName(tr("Method"));
    shape->addRow(tr("Method"), method);
    auto* bars = new SegmentedPicker(QList<SegmentedPicker::Choice> {{tr("Black"), false}, {tr("White"), true}}, settings,
                                     CropJob::whiteBarsKey, defaults.whiteBars, shape);
    bars->setAccessibleName(tr("Bar color"));
    m_barColorRow = shape->addRow(tr("Bar color"), bars);
    addWidget(shape);

    auto* output = new ControlPanel(tr("Output"), this);
    m_size = new QComboBox(output);
    m_size->setAccessibleName(tr("Size"));
    // Side 0 stands for the source resolution; another value such as 720 would read 720p. The
    // number itself is kept as item data, apart from the translated label.
    for (const int side : CropJob::shortSides)
        m_size->addItem(side == 0 ? tr("Keep source resolution") : QString::number(side) + QLatin1Char('p'), side);
    SettingBinding::bindComboData(m_size, settings, CropJob::sizeKey, defaults.shortSide);
    output->addRow(tr("Size"), m_size);
    auto* format
        = new SegmentedPicker(QList<SegmentedPicker::Choice> {{QStringLiteral("MP4 \u00b7 H.264"), CropJob::formatIDs[0]},
                                                              {QStringLiteral("MP4 \u00b7 HEVC"), CropJob::formatIDs[1]}},
                              settings, CropJob::formatKey, defaults.formatID, output);
    format->setAccessibleName(tr("Format"));
    output->addRow(tr("Format"), format);
    QCheckBox* hardware = SettingBinding::makeHardwareSwitch(output, settings, tr("Hardware encoding"));
    hardware->setToolTip(tr("Use the computer\u2019s hardware encoder through VAAPI"));
    output->addRow(tr("Hardware encoding (VAAPI)"), hardware);
    m_sizeLine = new QLabel(output);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    m_sizeLine->setFont(mono);
    Studio::keepTextColour(m_sizeLine, &Studio::muted);
    output->addWidget(m_sizeLine);
    addWidget(output);

    m_action = new AddToQueueButton(tr("Crop & Resize"), this);
    addWidget(m_action);
    // Connected by hand because the batch needs the crop box besides the settings and the files.
    connect(m_action, &AddToQueueButton::triggered, this, &CropView::enqueue);
    connect(m_files, &FileListBox::filesChanged, this, &CropView::filesChanged);

    // Taken before the settings are followed, so values already stored do not count as a change
    // and trigger a re-centring.
    m_lastAspect = settings.stringValue(CropJob::aspectKey);
    m_lastMethod = settings.stringValue(CropJob::methodKey);
    SettingBinding::follow(this, settings, {CropJob::aspectKey, CropJob::methodKey, CropJob::whiteBarsKey, CropJob::sizeKey},
                           [this] { settingsChanged(); });
    // Sets the starting state of the button count, note and preview slot. It comes last because it
    // reaches the size label and the button as well.
    filesChanged();
}

// Empty both for no file and for several, which callers treat alike: no preview and no hand-placed
// box.
QString CropView::singleFile() const
{
    const QStringList files = m_files->files();
    return files.size() == 1 ? files.first() : QString();
}

std::optional<CropPlan> CropView::previewPlan() const
{
    // The plan needs the real picture size, so there is none while a probe is running or after it
    // failed.
    if (!m_sourceSize)
        return std::nullopt;
    const CropJob::Settings s = CropJob::Settings::read(m_settings);
    return CropJob::plan(s, QSize(int(m_sourceSize->width()), int(m_sourceSize->height())), m_cropRect);
}

QString CropView::sizeText() const
{
    const std::optional<CropPlan> plan = previewPlan();
    if (!plan)
        return {};
    // A plan implies a known m_sourceSize, which makes the dereferences below valid. The text has
    // the form 1920 × 1080 → 608 × 1080.
    const QString times = QStringLiteral(" \u00d7 ");
    return QString::number(int(m_sourceSize->width())) + times + QString::number(int(m_sourceSize->height()))
        + QStringLiteral(" \u2192 ") + QString::number(plan->outputWidth) + times + QString::number(plan->outputHeight);
}

void CropView::filesChanged()
{
    const QStringList files = m_files->files();
    m_action->setCount(int(files.size()));
    m_note->setVisible(files.size() >= 2);
    const QString single = singleFile();
    if (single.isEmpty()) {
        if (m_trimmer) {
            // Deletion waits for the event loop, so the widget is hidden at once. The pointer is
            // cleared because the code below and syncOverlay() take null to mean no preview.
            m_trimmer->hide();
            m_trimmer->deleteLater();
            m_trimmer = nullptr;
        }
    } else {
        if (!m_trimmer) {
            m_trimmer = new MediaTrimmer(MediaTrimmer::Mode::preview, m_previewSlot);
            m_trimmer->setPreviewHeight(340);
            m_previewSlot->layout()->addWidget(m_trimmer);
        }
        // A list change that leaves the same single file must not load the preview again.
        if (m_trimmer->file() != single)
            m_trimmer->load(single);
    }
    m_previewSlot->setVisible(m_trimmer != nullptr);
    // Probes again only for a different file. With no single file it also runs, which drops the
    // size and makes the answer of a running probe stale.
    if (single != m_sizeFile || single.isEmpty())
        loadSourceSize();
}

void CropView::loadSourceSize()
{
    m_sourceSize.reset();
    m_sizeFile = singleFile();
    // The path alone cannot tell old answers from new. If a file is removed and added again while
    // its first probe runs, the path matches but the number does not.
    const quint64 generation = ++m_sizeGeneration;
    // With the size just cleared, this takes the old file's crop box off the preview until the new
    // size is known.
    syncOverlay();
    refreshSizeLine();
    if (m_sizeFile.isEmpty())
        return;
    // The path is copied into both lambdas, so the probe does not read m_sizeFile, which may
    // change in the meantime.
    Background::run(
        this, [path = m_sizeFile] { return Probe::run(path); },
        [this, generation, path = m_sizeFile](Background::Outcome<ProbeResult> outcome) {
            // A probe for a file that is no longer the single file says nothing about it.
            if (generation != m_sizeGeneration || path != singleFile())
                return;
            // A failed probe or an empty size leaves m_sourceSize unset: the crop box stays away
            // and enqueue() passes no rectangle.
            const std::optional<QSize> shown = outcome.ok() ? outcome.value->displayedSize() : std::nullopt;
            if (!shown || shown->isEmpty())
                return;
            m_sourceSize = QSizeF(*shown);
            // The order counts: resetCrop() does nothing without m_sourceSize, and syncOverlay()
            // copies the rectangle it has just set.
            resetCrop();
            syncOverlay();
            refreshSizeLine();
        });
}

void CropView::resetCrop()
{
    if (!m_sourceSize)
        return;
    const AspectPreset aspect = CropJob::Settings::read(m_settings).aspect;
    // A shape without a ratio starts with a margin of 5% on each side: in a 1000 by 500 picture
    // the box is 900 by 450 at (50, 25).
    if (const std::optional<double> r = ratio(aspect))
        m_cropRect = CropMath::centered(*r, m_sourceSize->width(), m_sourceSize->height());
    else
        m_cropRect = QRectF(0.05, 0.05, 0.9, 0.9);
    // setRect() sends no signal, so the callers refresh the size line themselves.
    if (m_overlay)
        m_overlay->setRect(m_cropRect);
}

void CropView::settingsChanged()
{
    // The method first: leaving Crop on the Free shape switches the shape, which is then
    // seen as an aspect change below (or was already, by the nested call).
    if (const QString method = m_settings.stringValue(CropJob::methodKey); method != m_lastMethod) {
        // Remembered before the call, because methodChanged() may write a setting and bring
        // control back here; the nested run must not see the same change again.
        m_lastMethod = method;
        methodChanged();
    }
    if (const QString aspect = m_settings.stringValue(CropJob::aspectKey); aspect != m_lastAspect) {
        m_lastAspect = aspect;
        aspectChanged();
    }
    const CropJob::Settings s = CropJob::Settings::read(m_settings);
    for (AspectTile* tile : m_tiles) {
        tile->setSelected(tile->preset() == s.aspect);
        // Free can be picked only while the method is Crop, the same rule methodChanged() enforces
        // on the stored values.
        tile->setEnabled(tile->preset() != AspectPreset::free || s.method == FitMethod::crop);
    }
    m_barColorRow->setVisible(s.method == FitMethod::bars);
    m_action->setActionEnabled(s.isValid());
    // Runs after the aspect handling, so the overlay gets the re-centred box together with its new
    // ratio.
    syncOverlay();
    refreshSizeLine();
}

void CropView::aspectChanged()
{
    // A fixed shape re-centres the box at its largest; Free keeps the box where it is.
    if (CropJob::Settings::read(m_settings).aspect != AspectPreset::free)
        resetCrop();
}

void CropView::methodChanged()
{
    const CropJob::Settings s = CropJob::Settings::read(m_settings);
    // Bars and blurred fill need a shape with a ratio.
    if (s.method != FitMethod::crop && s.aspect == AspectPreset::free)
        m_settings.setValue(CropJob::aspectKey, rawValue(AspectPreset::vertical));
}

void CropView::syncOverlay()
{
    const CropJob::Settings s = CropJob::Settings::read(m_settings);
    // The box needs a preview to lie on, a known size to scale to and the one method that cuts by
    // it.
    const bool wanted = m_trimmer && m_sourceSize && s.method == FitMethod::crop;
    if (!wanted) {
        if (m_overlay && m_trimmer)
            m_trimmer->setPictureOverlay(nullptr);
        // Cleared even when the preview has already gone, so no later call uses the old overlay.
        m_overlay = nullptr;
        return;
    }
    if (!m_overlay) {
        auto* overlay = new CropOverlay;
        // Drags flow from the overlay to m_cropRect. The way back through setRect() is silent, so
        // the two cannot set each other off in a loop.
        connect(overlay, &CropOverlay::rectChanged, this, [this](const QRectF& rect) {
            m_cropRect = rect;
            refreshSizeLine();
        });
        m_overlay = overlay;
        m_trimmer->setPictureOverlay(overlay);
    }
    // A new and an existing overlay are brought up to date by the same three calls; unchanged
    // sizes and rectangles return early without a repaint.
    m_overlay->setVideoSize(*m_sourceSize);
    m_overlay->setRatio(ratio(s.aspect));
    m_overlay->setRect(m_cropRect);
}

void CropView::refreshSizeLine()
{
    const QString text = sizeText();
    m_sizeLine->setText(text);
    // Hidden when there is no plan, so no blank line is left in the panel.
    m_sizeLine->setVisible(!text.isEmpty());
}

void CropView::enqueue()
{
    const CropJob::Settings s = CropJob::Settings::read(m_settings);
    // The same test that enables the button, repeated on the settings as they are now.
    if (!s.isValid())
        return;
    // The hand-placed box counts only once it was shown over a known picture size;
    // before that the job centres the shape.
    const std::optional<QRectF> hand = m_sourceSize && !singleFile().isEmpty() ? std::optional(m_cropRect) : std::nullopt;
    Enqueue::submit(m_queue, CropJob::batch(s, m_files->files(), hand));
}
