/*
 * Draws a checkable tile for one detected scene: a picture, a check mark, a title and a line with
 * start time and length. While there is no image and the card is visible, a timer turns an arc in
 * the picture's place; setImage() and the show and hide events start or stop it. A click does not
 * change the checked state by itself. The owner has to answer it with setSelected(), which also
 * repaints the card.
 */
#include "Views/screens/video/SceneCard.h"

#include "Engine/core/TimeCode.h"
#include "Views/theme/FrameworkSymbols.h"
#include "Views/theme/Studio.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTimer>

#include <cmath>

namespace {
// These sizes feed both sizeHint() and paintEvent(), so the reserved height and the drawing stay
// in step.
constexpr int margin = 6;
constexpr int pictureHeight = 100;
constexpr int markSize = 20;

// Measuring and painting both take their font from here; a size set in only one of them would clip
// the text or leave a gap.
QFont titleFont(const QFont& base)
{
    QFont f = base;
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont detailFont()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(11);
    return f;
}
} // namespace

SceneCard::SceneCard(const DetectedScene& scene, QWidget* parent)
    : QAbstractButton(parent),
      m_scene(scene),
      m_spin(new QTimer(this))
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(accessibleText(scene));
    setToolTip(QStringLiteral("Scene ") + QString::number(scene.index) + QStringLiteral(": ") + TimeCode::format(scene.start)
               + QStringLiteral(" \u2013 ") + TimeCode::format(scene.end));
    m_spin->setInterval(60);
    connect(m_spin, &QTimer::timeout, this, [this] {
        // Steps of 30 degrees every 60 ms make 12 steps, or one turn in 720 ms. The remainder
        // keeps the angle below 360.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

QString SceneCard::detailText(const DetectedScene& scene)
{
    // The length is rounded to one decimal, so 12.34 gives "12.3 s".
    return TimeCode::format(scene.start) + QStringLiteral(" \u00b7 ") + QString::number(scene.length(), 'f', 1)
        + QStringLiteral(" s");
}

QString SceneCard::accessibleText(const DetectedScene& scene)
{
    const double length = scene.length();
    // Converting a non-finite double to an integer is undefined, so NaN and infinity become 0, as
    // do negative lengths. Otherwise the fraction is cut, and 3.9 is read out as 3.
    const qint64 whole = std::isfinite(length) && length > 0 ? qint64(length) : 0;
    return QStringLiteral("Scene ") + QString::number(scene.index) + QStringLiteral(", ") + QString::number(whole)
        + QStringLiteral(" seconds");
}

void SceneCard::setImage(const QImage& image)
{
    // A null image is accepted and brings the spinner back if the card is visible.
    m_image = image;
    refreshSpinner();
    update();
}

void SceneCard::setSelected(bool selected)
{
    setChecked(selected);
    update();
}

// QAbstractButton calls this on a click and would toggle the state by default. The clicked signal
// is still emitted.
void SceneCard::nextCheckState()
{
    // The screen owns the selection; a click only asks for the change.
}

QSize SceneCard::sizeHint() const
{
    const int text = QFontMetrics(titleFont(font())).height() + QFontMetrics(detailFont()).height();
    // The fixed parts add up to 6 + 100 + 6 + 6 + 6 = 124 pixels, plus the two text heights. The
    // vertical policy is Fixed, so this is the height the card gets in a layout.
    return {180, margin + pictureHeight + 6 + text + 6 + margin};
}

QSize SceneCard::minimumSizeHint() const
{
    return {120, sizeHint().height()};
}

void SceneCard::showEvent(QShowEvent* event)
{
    QAbstractButton::showEvent(event);
    // An image missing before the first show could not start the timer, because isVisible() was
    // still false then.
    refreshSpinner();
}

void SceneCard::hideEvent(QHideEvent* event)
{
    QAbstractButton::hideEvent(event);
    // Hidden cards keep no timer running, which matters when many are waiting for pictures.
    m_spin->stop();
}

void SceneCard::refreshSpinner()
{
    if (m_image.isNull() && isVisible())
        m_spin->start();
    else
        m_spin->stop();
}

void SceneCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    if (isChecked()) {
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(tile, Studio::selected());
    }
    if (hasFocus()) {
        p.setPen(QPen(Studio::accent(), 1.5));
        // The inset is half of the 1.5 pen width, so the whole stroke falls inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    }

    const QRectF picture(margin, margin, width() - 2 * margin, pictureHeight);
    QPainterPath frame;
    frame.addRoundedRect(picture, 6, 6);
    p.fillPath(frame, Qt::black);
    if (!m_image.isNull()) {
        // Fits the image whole and centred. In a card 180 wide the picture area is 168 by 100, so
        // a 1920 by 1080 image becomes 168 by 94.5, with 2.75 pixels of black above and below.
        const QSizeF fitted = QSizeF(m_image.size()).scaled(picture.size(), Qt::KeepAspectRatio);
        const QRectF target(picture.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        p.save();
        // The clip rounds the image's corners; restore() lifts it before the mark and text are
        // drawn.
        p.setClipPath(frame);
        p.drawImage(target, m_image);
        p.restore();
    } else {
        // A small spinning arc while the frame is being made.
        const QRectF ring(picture.center() - QPointF(8, 8), QSizeF(16, 16));
        p.setPen(QPen(QColor(255, 255, 255, 60), 2));
        p.drawEllipse(ring);
        p.setPen(QPen(QColor(255, 255, 255, 200), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arcs in sixteenths of a degree, counter-clockwise when positive. The minus
        // sign makes the arc turn clockwise, and 90 * 16 spans a quarter circle.
        p.drawArc(ring, -m_angle * 16, 90 * 16);
    }

    // The check mark in the picture's top-right corner, on a soft dark shadow.
    const QRectF mark(picture.right() - 6 - markSize, picture.top() + 6, markSize, markSize);
    // The radius is 20 / 2 + 2 = 12. The shade holds its strength up to 0.8 of that, 9.6 pixels,
    // then fades to nothing at the rim.
    QRadialGradient shadow(mark.center(), markSize / 2.0 + 2);
    shadow.setColorAt(0.8, QColor(0, 0, 0, 84));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawEllipse(mark.center(), markSize / 2.0 + 2, markSize / 2.0 + 2);
    if (isChecked()) {
        const qreal dpr = devicePixelRatioF();
        p.drawPixmap(mark.toRect(),
                     FrameworkSymbols::mark(FrameworkSymbols::Mark::checkCircle, markSize, Studio::accent(), dpr));
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 204), 1.6));
        p.drawEllipse(mark.adjusted(1.5, 1.5, -1.5, -1.5));
    }

    const QFont title = titleFont(font());
    const QFont detail = detailFont();
    const int textLeft = margin;
    const int textWidth = width() - 2 * margin;
    // QRectF::bottom() is top plus height, here 106, so the title starts at 112.
    int y = int(picture.bottom()) + 6;
    p.setFont(title);
    p.setPen(Studio::ink());
    const int titleHeight = QFontMetrics(title).height();
    p.drawText(QRect(textLeft, y, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Scene ") + QString::number(m_scene.index));
    y += titleHeight;
    p.setFont(detail);
    p.setPen(Studio::muted());
    const QFontMetrics dm(detail);
    // Eliding uses the metrics of the font just set on the painter, so a narrow card ends the line
    // with an ellipsis.
    p.drawText(QRect(textLeft, y, textWidth, dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               dm.elidedText(detailText(m_scene), Qt::ElideRight, textWidth));
}
