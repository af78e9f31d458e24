/*
 * Keeps the watermark options in the settings store and turns the file list into a batch of jobs
 * when the button is pressed. Changes to the kind, the text or the file list lead to refresh,
 * which sets row visibility, the note and the button state. A changed logo path, a change on disk
 * or showing the page leads to reloadLogo, which renews the file watches and decodes a preview in
 * the background. m_logoImage holds the last finished preview, and m_logoLoad tells which decode
 * is still wanted.
 */
#include "Views/screens/video/WatermarkView.h"

#include "Engine/core/Background.h"
#include "Engine/image/ImageSource.h"
#include "Engine/core/JobQueue.h"
#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/ControlRow.h"
#include "Views/toolkit/ElidedLabel.h"
#include "Views/toolkit/Enqueue.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/SectionNote.h"
#include "Views/toolkit/SegmentedPicker.h"
#include "Views/toolkit/SettingBinding.h"
#include "Views/theme/Studio.h"
#include "Views/toolkit/ValueSlider.h"

#include <QCheckBox>
#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <cmath>

namespace {

// The slider of a size or opacity row, a little narrower than elsewhere to leave room for
// the longer value texts.
QSlider* sliderOf(ValueSlider* row, const QString& name)
{
    QSlider* slider = row->slider();
    slider->setMinimumWidth(140);
    slider->setAccessibleName(name);
    return slider;
}

// The logo drawn to fit 54 × 30 on the inset colour with rounded corners.
QPixmap logoTile(const QImage& logo, qreal dpr)
{
    // The pixmap is allocated in device pixels, 108 × 60 at a ratio of 2, but painted in logical
    // units, so all coordinates below stay within 54 × 30.
    QPixmap tile(QSize(54, 30) * dpr);
    tile.setDevicePixelRatio(dpr);
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, 54, 30), 4, 4);
    p.fillPath(shape, Studio::inset());
    // Clipping keeps a logo that fills the tile from covering the rounded corners.
    p.setClipPath(shape);
    // The aspect ratio is kept and the remainder split evenly: a 200 × 50 logo becomes 54 × 13.5
    // and is drawn 8.25 from the top, a square one becomes 30 × 30 and starts 12 from the left.
    const QSizeF fitted = QSizeF(logo.size()).scaled(QSizeF(54, 30), Qt::KeepAspectRatio);
    p.drawImage(QRectF(QPointF((54 - fitted.width()) / 2, (30 - fitted.height()) / 2), fitted), logo);
    return tile;
}

} // namespace

WatermarkView::WatermarkView(JobQueue& queue, SettingsStore& settings, QWidget* parent)
    : ToolPage(Tool::watermark, tr("Stamp text or your logo onto videos and photos in batch."), settings, parent)
    , m_queue(queue)
    , m_settings(settings)
{
    m_files = new FileListBox(true, false, this);
    addWidget(m_files);

    m_panel = new ControlPanel(tr("Watermark"), this);

    // "Type": one segment per kind.
    auto* segments = new SegmentedPicker({WatermarkJob::kindTitle(Kind::text), WatermarkJob::kindTitle(Kind::logo)},
                                         settings, WatermarkJob::kindKey, WatermarkJob::kindTitle(Kind::text), m_panel);
    segments->setAccessibleName(tr("Type"));
    m_kindButtons = segments->buttons();
    for (QAbstractButton* b : m_kindButtons)
        b->setMinimumWidth(70);
    m_panel->addRow(tr("Type"), segments);

    // Text mark rows.
    m_text = new QLineEdit(m_panel);
    m_text->setAccessibleName(tr("Text"));
    m_text->setMinimumWidth(200);
    SettingBinding::bindLineEdit(m_text, settings, WatermarkJob::textKey, WatermarkJob::defaultText);
    m_textRow = m_panel->addRow(tr("Text"), m_text);

    // Steps of 0.5.
    auto* textSize = new ValueSlider(settings, WatermarkJob::textSizeKey, 5, 2, 15, 26, 120, [](double size) {
        // The shortest form drops needless zeros, so 5 reads "5% of height" and a half step such
        // as 7.5 keeps its decimal, with the separator of the user's locale.
        return QLocale().toString(size, 'f', QLocale::FloatingPointShortest) + tr("% of height");
    }, m_panel);
    m_textSize = sliderOf(textSize, tr("Size"));
    m_textSizeText = textSize->valueLabel();
    m_textSizeRow = m_panel->addRow(tr("Size"), textSize);

    // Logo mark rows.
    auto* logoBox = new QWidget(m_panel);
    auto* logoRow = new QHBoxLayout(logoBox);
    logoRow->setContentsMargins(0, 0, 0, 0);
    logoRow->setSpacing(10);
    m_logoPreview = new QLabel(logoBox);
    m_logoPreview->setFixedSize(54, 30);
    // Stays hidden until refresh finds a decoded image.
    m_logoPreview->hide();
    m_logoName = new ElidedLabel(QString(), Qt::ElideMiddle, logoBox);
    m_logoName->setMinimumWidth(110);
    // The preview has the inset colour painted into its pixels, so a new appearance needs the tile
    // drawn again, not just a new palette for the name.
    Studio::onAppearanceChange(m_logoName, [this] {
        QPalette p = m_logoName->palette();
        p.setColor(QPalette::WindowText, Studio::muted());
        m_logoName->setPalette(p);
        if (!m_logoImage.isNull())
            m_logoPreview->setPixmap(logoTile(m_logoImage, devicePixelRatioF()));
    });
    m_choose = new QPushButton(tr("Choose\u2026"), logoBox);
    connect(m_choose, &QPushButton::clicked, this, &WatermarkView::chooseLogo);
    logoRow->addWidget(m_logoPreview);
    logoRow->addWidget(m_logoName, 1);
    logoRow->addWidget(m_choose);
    m_logoRow = m_panel->addRow(tr("Logo"), logoBox);

    // Whole percents.
    auto* logoSize = new ValueSlider(settings, WatermarkJob::logoSizeKey, 15, 5, 40, 35, 120, [](double size) {
        return QString::asprintf("%lld", static_cast<long long>(size)) + tr("% of width");
    }, m_panel);
    m_logoSize = sliderOf(logoSize, tr("Size"));
    m_logoSizeText = logoSize->valueLabel();
    m_logoSizeRow = m_panel->addRow(tr("Size"), logoSize);

    m_position = new QComboBox(m_panel);
    m_position->setAccessibleName(tr("Position"));
    // The entries show the raw values untranslated because the setting is bound by text;
    // translating them would break the match with the stored value.
    for (const WatermarkPosition& p : WatermarkPosition::allCases())
        m_position->addItem(p.rawValue());
    SettingBinding::bindComboText(m_position, settings, WatermarkJob::positionKey,
                                  WatermarkPosition(WatermarkPosition::bottomRight).rawValue());
    m_panel->addRow(tr("Position"), m_position);

    auto* opacity = new ValueSlider(settings, WatermarkJob::opacityKey, 0.8, 0.1, 1.0, 900, 44, [](double value) {
        // The setting is a fraction and only the label is a percentage: 0.8 reads "80%".
        return QString::asprintf("%lld", static_cast<long long>(value * 100)) + "%";
    }, m_panel);
    m_opacity = sliderOf(opacity, tr("Opacity"));
    m_opacityText = opacity->valueLabel();
    m_panel->addRow(tr("Opacity"), opacity);

    m_panel->addRow(tr("Hardware encoding (VAAPI)"),
        SettingBinding::makeHardwareSwitch(m_panel, settings, tr("Hardware encoding (VAAPI)")));
    addWidget(m_panel);

    // Created empty, because its wording depends on the kind and is filled in by refresh.
    m_note = SectionNote::make(QString(), this);
    addWidget(m_note);

    m_action = new AddToQueueButton(tr("Add Watermark"), this);
    addWidget(m_action);
    connect(m_action, &AddToQueueButton::triggered, this, &WatermarkView::enqueue);

    // A logo moved or deleted after it was chosen makes the screen ask for one again.
    m_logoWatcher = new QFileSystemWatcher(this);
    connect(m_logoWatcher, &QFileSystemWatcher::fileChanged, this, [this] { reloadLogo(); });
    connect(m_logoWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { reloadLogo(); });

    connect(m_files, &FileListBox::filesChanged, this, &WatermarkView::refresh);
    SettingBinding::follow(this, settings, QStringList { WatermarkJob::kindKey, WatermarkJob::textKey }, [this] { refresh(); });
    // Every new path arrives through the setting, so setLogoPath only has to store it and the
    // reload follows from here.
    SettingBinding::follow(this, settings, WatermarkJob::logoPathKey, [this] { reloadLogo(); });
}

std::optional<QString> WatermarkView::logoURL() const
{
    return WatermarkJob::Settings::read(m_settings).logoURL();
}

bool WatermarkView::isReady() const
{
    return WatermarkJob::Settings::read(m_settings).isReady();
}

bool WatermarkView::isTextRowShown() const
{
    // Asks for the row's own hidden flag; isVisible would also be false whenever the page itself
    // is not on screen.
    return !m_textRow->isHidden();
}

bool WatermarkView::isLogoRowShown() const
{
    return !m_logoRow->isHidden();
}

void WatermarkView::refresh()
{
    const WatermarkJob::Settings s = WatermarkJob::Settings::read(m_settings);
    const bool logo = s.kind == Kind::logo;
    m_textRow->setVisible(!logo);
    m_textSizeRow->setVisible(!logo);
    m_logoRow->setVisible(logo);
    m_logoSizeRow->setVisible(logo);
    m_note->setText(logo ? tr("A PNG with a transparent background works best. Photos keep their format; videos are saved as MP4.")
                         : tr("Text is drawn in the system font, white with a soft shadow. Photos keep their format; videos are saved as MP4."));
    const std::optional<QString> url = s.logoURL();
    m_logoName->setFullText(url ? QFileInfo(*url).fileName() : tr("No logo chosen"));
    // Depends on the decoded image rather than the path, so a logo that cannot be decoded still
    // shows its name but no empty tile.
    m_logoPreview->setVisible(!m_logoImage.isNull());
    m_action->setCount(int(m_files->files().size()));
    m_action->setActionEnabled(s.isReady());
}

void WatermarkView::reloadLogo()
{
    // All old watches go first, so that a previous logo's file or folder no longer triggers
    // reloads. The checks avoid calling removePaths with an empty list, which Qt warns about.
    if (!m_logoWatcher->files().isEmpty())
        m_logoWatcher->removePaths(m_logoWatcher->files());
    if (!m_logoWatcher->directories().isEmpty())
        m_logoWatcher->removePaths(m_logoWatcher->directories());
    const std::optional<QString> url = logoURL();
    // The stored path is read beside logoURL because it remains set when the file is gone, and its
    // folder is still needed then.
    const QString path = m_settings.stringValue(WatermarkJob::logoPathKey);
    if (!path.isEmpty()) {
        if (url)
            m_logoWatcher->addPath(*url);
        // The folder is watched as well because a deleted or renamed file drops out of the
        // watcher; the folder's signal is what notices a file coming back under the same name.
        const QString folder = QFileInfo(path).absolutePath();
        if (QFileInfo(folder).isDir())
            m_logoWatcher->addPath(folder);
    }
    // Raised before the early return below, so that clearing the logo also makes a running decode
    // stale. If load 1 is still decoding when load 2 starts, its result finds 1 != 2 and is thrown
    // away.
    const int load = ++m_logoLoad;
    if (!url) {
        m_logoImage = QImage();
        m_logoPreview->clear();
        refresh();
        return;
    }
    // Shows the new name and button state at once; the previous preview stays until the decode
    // ends, when refresh runs again.
    refresh();
    // The path is copied into the task, since the local url is gone by the time the work runs.
    Background::run(this, [file = *url] { return ImageSource(file).decodeUpright(256); },
        [this, load](Background::Outcome<QImage> outcome) {
            if (load != m_logoLoad)
                return; // a newer choice is on its way
            // A failed decode counts as no image, which clears the tile and hides it in the
            // refresh below.
            m_logoImage = outcome.ok() ? *outcome.value : QImage();
            if (m_logoImage.isNull())
                m_logoPreview->clear();
            else
                m_logoPreview->setPixmap(logoTile(m_logoImage, devicePixelRatioF()));
            refresh();
        });
}

void WatermarkView::setLogoPath(const QString& path)
{
    m_settings.setValue(WatermarkJob::logoPathKey, path);
}

void WatermarkView::chooseLogo()
{
    QStringList patterns;
    for (const QByteArray& ext : QImageReader::supportedImageFormats())
        patterns << "*." + QString::fromLatin1(ext);
    // Qt lists these formats only when a plugin provides them, so they are added by hand; a
    // repeated pattern does no harm.
    patterns << "*.heic" << "*.heif" << "*.HEIC";
    // Opens in the current logo's folder; without a logo the empty string leaves the starting
    // folder to the dialog.
    const QString start = logoURL() ? QFileInfo(*logoURL()).absolutePath() : QString();
    const QString chosen = QFileDialog::getOpenFileName(window(), tr("Choose a logo image"), start,
                                                        tr("Images (%1)").arg(patterns.join(' ')));
    // Cancelling returns an empty string, which must not replace the stored logo.
    if (!chosen.isEmpty())
        setLogoPath(chosen);
}

void WatermarkView::enqueue()
{
    // One snapshot serves both the readiness check and the batch, so all jobs of a press share the
    // same options.
    const WatermarkJob::Settings s = WatermarkJob::Settings::read(m_settings);
    if (!s.isReady())
        return;
    Enqueue::submit(m_queue, WatermarkJob::batch(s, m_files->files()), m_files);
}

void WatermarkView::showEvent(QShowEvent* event)
{
    ToolPage::showEvent(event);
    // Runs on each showing, so that the preview and watches match the disk again when the page
    // appears.
    reloadLogo();
}
