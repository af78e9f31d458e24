/*
 * Stamps a text or a logo onto a batch of files. The controls write to the settings store; changes
 * to kind or text lead to refresh(), which shows the matching rows, while a change of logo path
 * leads to reloadLogo(), which watches the file, decodes a preview in the background and then
 * calls refresh() too. A counter discards decodes that a newer reload has overtaken. enqueue()
 * reads the settings again and submits the batch only when they are ready.
 */
#include "Views/WatermarkView.h"

#include "Engine/Background.h"
#include "Engine/ImageSource.h"
#include "Engine/JobQueue.h"
#include "Engine/SettingsStore.h"
#include "Views/AddToQueueButton.h"
#include "Views/ControlPanel.h"
#include "Views/ControlRow.h"
#include "Views/ElidedLabel.h"
#include "Views/Enqueue.h"
#include "Views/FileListBox.h"
#include "Views/SectionNote.h"
#include "Views/SegmentedPicker.h"
#include "Views/SettingBinding.h"
#include "Views/Studio.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontDatabase>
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

// A slider and its value text (monospaced digits, fixed width) side by side.
QWidget* sliderBox(QSlider** slider, QLabel** text, int textWidth, QWidget* parent)
{
    // Slider and label go back through the two pointers, but both are children of the box, so Qt
    // deletes them with it.
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    *slider = new QSlider(Qt::Horizontal, box);
    (*slider)->setMinimumWidth(140);
    *text = new QLabel(box);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    (*text)->setFont(mono);
    (*text)->setFixedWidth(textWidth);
    (*text)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The slider takes the spare width; with the label's width fixed, it does not shift as the
    // number gains or loses digits.
    row->addWidget(*slider, 1);
    row->addWidget(*text);
    return box;
}

// The logo drawn to fit 54 × 30 on the inset colour with rounded corners.
QPixmap logoTile(const QImage& logo, qreal dpr)
{
    // The bitmap has device pixels, the painter logical ones: at a ratio of 2 the tile is 108 × 60
    // pixels but is still drawn as 54 × 30.
    QPixmap tile(QSize(54, 30) * dpr);
    tile.setDevicePixelRatio(dpr);
    // A new pixmap has undefined content, and the corners outside the rounded shape are not
    // painted again.
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, 54, 30), 4, 4);
    p.fillPath(shape, Studio::inset());
    p.setClipPath(shape);
    // A logo of 400 × 100 is scaled by 54 / 400 = 0.135 to 54 × 13.5 and then placed 8.25 from the
    // top, which centres it.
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

    QWidget* textSize = sliderBox(&m_textSize, &m_textSizeText, 120, m_panel);
    m_textSize->setAccessibleName(tr("Size"));
    SettingBinding::bindSlider(m_textSize, settings, WatermarkJob::textSizeKey, 5, 2, 15, 26); // steps of 0.5
    SettingBinding::follow(m_textSizeText, settings, WatermarkJob::textSizeKey, [this] {
        const double size = m_settings.doubleValue(WatermarkJob::textSizeKey, 5);
        // The shortest form drops needless zeros: 5 stays "5", while 5.5 keeps its decimal.
        m_textSizeText->setText(QLocale().toString(size, 'f', QLocale::FloatingPointShortest) + tr("% of height"));
    });
    m_textSizeRow = m_panel->addRow(tr("Size"), textSize);

    // Logo mark rows.
    auto* logoBox = new QWidget(m_panel);
    auto* logoRow = new QHBoxLayout(logoBox);
    logoRow->setContentsMargins(0, 0, 0, 0);
    logoRow->setSpacing(10);
    m_logoPreview = new QLabel(logoBox);
    m_logoPreview->setFixedSize(54, 30);
    m_logoPreview->hide();
    m_logoName = new ElidedLabel(QString(), Qt::ElideMiddle, logoBox);
    m_logoName->setMinimumWidth(110);
    Studio::onAppearanceChange(m_logoName, [this] {
        QPalette p = m_logoName->palette();
        p.setColor(QPalette::WindowText, Studio::muted());
        m_logoName->setPalette(p);
        // The tile has the inset colour painted into it, so a change of appearance means drawing
        // it again from the kept image.
        if (!m_logoImage.isNull())
            m_logoPreview->setPixmap(logoTile(m_logoImage, devicePixelRatioF()));
    });
    m_choose = new QPushButton(tr("Choose\u2026"), logoBox);
    connect(m_choose, &QPushButton::clicked, this, &WatermarkView::chooseLogo);
    logoRow->addWidget(m_logoPreview);
    logoRow->addWidget(m_logoName, 1);
    logoRow->addWidget(m_choose);
    m_logoRow = m_panel->addRow(tr("Logo"), logoBox);

    QWidget* logoSize = sliderBox(&m_logoSize, &m_logoSizeText, 120, m_panel);
    m_logoSize->setAccessibleName(tr("Size"));
    SettingBinding::bindSlider(m_logoSize, settings, WatermarkJob::logoSizeKey, 15, 5, 40, 35); // whole percents
    SettingBinding::follow(m_logoSizeText, settings, WatermarkJob::logoSizeKey, [this] {
        const double size = m_settings.doubleValue(WatermarkJob::logoSizeKey, 15);
        m_logoSizeText->setText(QString::asprintf("%lld", static_cast<long long>(size)) + tr("% of width"));
    });
    m_logoSizeRow = m_panel->addRow(tr("Size"), logoSize);

    m_position = new QComboBox(m_panel);
    m_position->setAccessibleName(tr("Position"));
    // The raw value serves as both the item's text and the stored setting, so the default below is
    // given as a raw value as well.
    for (const WatermarkPosition& p : WatermarkPosition::allCases())
        m_position->addItem(p.rawValue());
    SettingBinding::bindComboText(m_position, settings, WatermarkJob::positionKey,
                                  WatermarkPosition(WatermarkPosition::bottomRight).rawValue());
    m_panel->addRow(tr("Position"), m_position);

    QWidget* opacity = sliderBox(&m_opacity, &m_opacityText, 44, m_panel);
    m_opacity->setAccessibleName(tr("Opacity"));
    // From 0.1 to 1.0 in 900 steps, so one step is 0.001. The lower end keeps the slider from
    // making the mark invisible.
    SettingBinding::bindSlider(m_opacity, settings, WatermarkJob::opacityKey, 0.8, 0.1, 1.0, 900);
    SettingBinding::follow(m_opacityText, settings, WatermarkJob::opacityKey, [this] {
        const double value = m_settings.doubleValue(WatermarkJob::opacityKey, 0.8);
        // The cast drops the fraction, so 0.856 is shown as 85%.
        m_opacityText->setText(QString::asprintf("%lld", static_cast<long long>(value * 100)) + "%");
    });
    m_panel->addRow(tr("Opacity"), opacity);

    auto* hardware = new QCheckBox(m_panel);
    hardware->setAccessibleName(tr("Hardware encoding (VAAPI)"));
    SettingBinding::bindHardwareSwitch(hardware, settings);
    m_panel->addRow(tr("Hardware encoding (VAAPI)"), hardware);
    addWidget(m_panel);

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
    // The logo path is not in this list because reloadLogo(), followed below, calls refresh()
    // itself.
    SettingBinding::follow(this, settings, QStringList { WatermarkJob::kindKey, WatermarkJob::textKey }, [this] { refresh(); });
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

// Asks for the row's own hidden flag, not isVisible(), so the answer also holds while the page is
// off screen.
bool WatermarkView::isTextRowShown() const
{
    return !m_textRow->isHidden();
}

bool WatermarkView::isLogoRowShown() const
{
    return !m_logoRow->isHidden();
}

// Brings rows, note, logo name and button in line with the stored settings. It changes no setting,
// so it can be called at any time and as often as needed.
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
    // Depends on the decoded image, not on the path: a file that can't be decoded still shows its
    // name, but no tile.
    m_logoPreview->setVisible(!m_logoImage.isNull());
    m_action->setCount(int(m_files->files().size()));
    m_action->setActionEnabled(s.isReady());
}

// Starts over for the current logo path: the old watches go, new ones are set, and the preview is
// decoded again. It runs on a new choice, on a change on disk and when the page is shown.
void WatermarkView::reloadLogo()
{
    // Qt prints a warning when removePaths() gets an empty list, hence the checks. Removing and
    // adding again also restores the watch on a replaced file, since Qt stops watching a file once
    // it is gone.
    if (!m_logoWatcher->files().isEmpty())
        m_logoWatcher->removePaths(m_logoWatcher->files());
    if (!m_logoWatcher->directories().isEmpty())
        m_logoWatcher->removePaths(m_logoWatcher->directories());
    const std::optional<QString> url = logoURL();
    // The raw path is read as well because it can be set while logoURL() yields nothing. The
    // folder is then still watched, so a file appearing there leads to another reload.
    const QString path = m_settings.stringValue(WatermarkJob::logoPathKey);
    if (!path.isEmpty()) {
        if (url)
            m_logoWatcher->addPath(*url);
        const QString folder = QFileInfo(path).absolutePath();
        if (QFileInfo(folder).isDir())
            m_logoWatcher->addPath(folder);
    }
    // Raised before the early return below, so a decode still running for the previous logo is
    // also discarded when there is no logo now.
    const int load = ++m_logoLoad;
    if (!url) {
        m_logoImage = QImage();
        m_logoPreview->clear();
        refresh();
        return;
    }
    // Shows the new name and button state at once; the previous preview stays until the decode has
    // finished.
    refresh();
    // The path is copied into the task, so the background work touches neither this view nor the
    // settings.
    Background::run(this, [file = *url] { return ImageSource(file).decodeUpright(256); },
        [this, load](Background::Outcome<QImage> outcome) {
            // With two quick choices numbered 1 and 2, the result of 1 finds the counter at 2 and
            // is dropped, whichever finishes first.
            if (load != m_logoLoad)
                return; // a newer choice is on its way
            // A failed decode leaves a null image, which makes refresh() hide the preview.
            m_logoImage = outcome.ok() ? *outcome.value : QImage();
            if (m_logoImage.isNull())
                m_logoPreview->clear();
            else
                m_logoPreview->setPixmap(logoTile(m_logoImage, devicePixelRatioF()));
            refresh();
        });
}

// Only stores the path. The constructor's follow on this key then does the reload, so a change of
// the setting from elsewhere takes the same way.
void WatermarkView::setLogoPath(const QString& path)
{
    m_settings.setValue(WatermarkJob::logoPathKey, path);
}

void WatermarkView::chooseLogo()
{
    QStringList patterns;
    for (const QByteArray& ext : QImageReader::supportedImageFormats())
        patterns << "*." + QString::fromLatin1(ext);
    // Added by hand because Qt lists only the formats its installed plug-ins read; a pattern that
    // occurs twice does no harm.
    patterns << "*.heic" << "*.heif" << "*.HEIC";
    // Opens in the current logo's folder; without a logo the start is empty and Qt picks the
    // folder.
    const QString start = logoURL() ? QFileInfo(*logoURL()).absolutePath() : QString();
    const QString chosen = QFileDialog::getOpenFileName(window(), tr("Choose a logo image"), start,
                                                        tr("Images (%1)").arg(patterns.join(' ')));
    // Cancelling gives an empty string, and the present logo then stays.
    if (!chosen.isEmpty())
        setLogoPath(chosen);
}

void WatermarkView::enqueue()
{
    const WatermarkJob::Settings s = WatermarkJob::Settings::read(m_settings);
    if (!s.isReady())
        return;
    Enqueue::submit(m_queue, WatermarkJob::batch(s, m_files->files()), m_files);
}

// Loads the logo for the first showing and catches up with the file on later ones.
void WatermarkView::showEvent(QShowEvent* event)
{
    ToolPage::showEvent(event);
    reloadLogo();
}
