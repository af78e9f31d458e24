/*
 * A preview panel with picture, timeline, transport and time fields, for choosing a range or a
 * single moment or just for viewing. PlayerModel holds the playback state, and its signals make
 * refresh() derive from it what is shown and enabled. The selection lives here: buttons, fields
 * and timeline go through setStart() and setEnd(), which apply the limits and pass the result to
 * writeSelection(), the one place that announces a change. load() starts a file and afterLoad()
 * sets its first selection once the model has decided. Hiding the panel tears playback down and
 * showing it loads the file again.
 */
#include "Views/preview/MediaTrimmer.h"

#include "Engine/preview/PlayerModel.h"
#include "Engine/core/TimeCode.h"
#include "Views/preview/PlayerSurface.h"
#include "Views/theme/Studio.h"
#include "Views/preview/TimeField.h"
#include "Views/preview/TimelineBar.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShowEvent>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

double nonNegative(double x)
{
    return x >= 0 ? x : 0.0; // NaN gives 0
}

// The transport's glyphs, drawn so they follow the text colour.
enum class Glyph { play, pause, back, forward, loop };

// Draws on 32 × 32 for buttons that show icons at 16 × 16, which leaves enough pixels for a screen
// with a ratio of 2. The colour is fixed in the bitmap, so icons have to be made again when the
// appearance changes.
QIcon glyphIcon(Glyph glyph, const QColor& colour)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // x0 is the left edge and x1 the right one in both directions; only the side of the tip, at
    // half height, changes.
    auto triangle = [&](double x0, double x1, double top, double bottom, bool right) {
        QPainterPath path;
        const double mid = (top + bottom) / 2;
        if (right) {
            path.moveTo(x0, top);
            path.lineTo(x1, mid);
            path.lineTo(x0, bottom);
        } else {
            path.moveTo(x1, top);
            path.lineTo(x0, mid);
            path.lineTo(x1, bottom);
        }
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (glyph) {
    case Glyph::play:
        triangle(8, 26, 5, 27, true);
        break;
    case Glyph::pause:
        p.drawRoundedRect(QRectF(8, 6, 6, 20), 1.5, 1.5);
        p.drawRoundedRect(QRectF(18, 6, 6, 20), 1.5, 1.5);
        break;
    case Glyph::back:
        p.drawRoundedRect(QRectF(4, 7, 4, 18), 1, 1);
        triangle(10, 28, 7, 25, false);
        break;
    case Glyph::forward:
        triangle(4, 22, 7, 25, true);
        p.drawRoundedRect(QRectF(24, 7, 4, 18), 1, 1);
        break;
    case Glyph::loop: {
        QPen pen(colour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(7, 13), QPointF(7, 11));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. Starting
        // at 90 and spanning 90 runs from (11, 7) to (7, 11), which joins the two lines into a
        // rounded corner. The second arc does the same from 270 at the opposite corner.
        p.drawArc(QRectF(7, 7, 8, 8), 90 * 16, 90 * 16);
        p.drawLine(QPointF(11, 7), QPointF(23, 7));
        p.drawLine(QPointF(25, 19), QPointF(25, 21));
        p.drawArc(QRectF(17, 17, 8, 8), 270 * 16, 90 * 16);
        p.drawLine(QPointF(21, 25), QPointF(9, 25));
        // Back to plain filling, or the arrowheads would be outlined with the 3 wide pen as well.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        triangle(21, 28, 2, 12, true);
        triangle(4, 11, 20, 30, false);
        break;
    }
    }
    return QIcon(pm);
}

// An indeterminate spinner (a turning arc).
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(36, 36);
        // At 12 degrees per tick, a turn takes 360 / 12 = 30 ticks, about 0.9 seconds.
        m_timer.setInterval(30);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 12) % 360;
            update();
        });
    }
    // show() and hide() pass through here too, so the timer runs only while the spinner is wanted
    // and a hidden one causes no wake-ups.
    void setVisible(bool visible) override
    {
        QWidget::setVisible(visible);
        visible ? m_timer.start() : m_timer.stop();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
        p.setPen(QPen(QColor(255, 255, 255, 60), 4));
        p.drawEllipse(r);
        p.setPen(QPen(QColor(255, 255, 255, 220), 4, Qt::SolidLine, Qt::RoundCap));
        // The angle is negated because Qt counts counter-clockwise and the arc should turn
        // clockwise.
        p.drawArc(r, -m_angle * 16, 100 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

QToolButton* transportButton(QWidget* parent, const QString& help)
{
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIconSize(QSize(16, 16));
    b->setToolTip(help);
    // A click must not move the keyboard focus here, since spaceFilter() leaves Space to a focused
    // button.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QFont monoDigits(const QFont& base)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Only the size comes from the base font; digits of equal width keep a running clock from
    // jittering.
    f.setPointSizeF(base.pointSizeF());
    return f;
}

} // namespace

MediaTrimmer::MediaTrimmer(Mode mode, QWidget* parent)
    : MediaTrimmer(mode, new PlayerModel, parent)
{
}

MediaTrimmer::MediaTrimmer(Mode mode, PlayerModel* model, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode)
    , m_model(model)
{
    // Takes ownership of the model, including one handed in by the caller.
    m_model->setParent(this);
    // Has to come before refresh(), which uses the widgets without checking most of them.
    build();
    refresh();
}

MediaTrimmer::~MediaTrimmer()
{
    // Nothing may reach this half-destroyed panel or the embedder from here on.
    blockSignals(true);
    // Cut before teardown(), whose state changes would otherwise call refresh() on a panel being
    // destroyed.
    m_model->disconnect(this);
    // The model joined the children before the surface and is therefore deleted first. The surface
    // must have let go of the model's player by then, because its own destructor would still call
    // it.
    m_surface->setPlayer(nullptr);
    m_model->teardown();

}

bool MediaTrimmer::isLoading() const
{
    return m_model->isLoading();
}

QString MediaTrimmer::liveNotice(LivePlayer::Problem problem)
{
    switch (problem) {
    case LivePlayer::Problem::none:
        // Leaves the switch for the empty result. Without a default, the compiler can warn when a
        // new problem has no text.
        break;
    case LivePlayer::Problem::format:
        return tr("Live playback isn't available for this format. Scrub the timeline to preview frames.");
    case LivePlayer::Problem::noSoundOutput:
        return tr("Live playback needs a sound output, and none is available. Scrub the timeline to preview frames.");
    case LivePlayer::Problem::notStarted:
        return tr("The media player couldn't start, so live playback isn't available. Scrub the timeline to preview "
                  "frames.");
    }
    return {};
}

QString MediaTrimmer::noticeText() const
{
    // isVisibleTo() ignores whether the panel itself is on screen, so the text can be asked for
    // while it is hidden.
    return m_notice->isVisibleTo(this) ? m_notice->text() : QString();
}

QRectF MediaTrimmer::pictureRect(const QSizeF& area, const QSizeF& picture)
{
    if (area.isEmpty() || picture.isEmpty())
        return QRectF(QPointF(0, 0), area);
    const double scale = std::min(area.width() / picture.width(), area.height() / picture.height());
    const QSizeF fitted(picture.width() * scale, picture.height() * scale);
    return QRectF((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2, fitted.width(),
                  fitted.height());
}

QSize MediaTrimmer::pictureAreaSize() const
{
    return m_surface->size();
}

void MediaTrimmer::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(13, 13, 13, 13);
    column->setSpacing(12);

    // Preview: the picture, the spinner, the notice and the embedder's overlay.
    m_surface = new PlayerSurface(this);
    m_surface->setFixedHeight(m_previewHeight);
    m_surface->setPlayer(&m_model->player());
    m_surface->installEventFilter(this);
    column->addWidget(m_surface);
    // Spinner and notice are children of the surface outside any layout, so they float over the
    // picture and layoutPreview() has to place them.
    m_spinner = new Spinner(m_surface);
    m_notice = new QLabel(m_surface);
    m_notice->setWordWrap(true);
    QFont caption = m_notice->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_notice->setFont(caption);
    m_notice->setStyleSheet("QLabel { color: white; background: rgba(0,0,0,153); border-radius: 6px; padding: 6px; }");
    m_notice->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Timeline.
    m_timeline = new TimelineBar(*m_model, this);
    m_timeline->setShowsRange(m_mode == Mode::range);
    // The timeline changes the range only through these two, so dragging obeys the same limits as
    // typing, and it gets back the value that was really taken.
    m_timeline->setMovers([this](double t) { return setStart(t); }, [this](double t) { return setEnd(t); });
    column->addWidget(m_timeline);

    // Transport.
    m_transport = new QWidget(this);
    auto* transport = new QHBoxLayout(m_transport);
    transport->setContentsMargins(0, 0, 0, 0);
    transport->setSpacing(10);
    m_playButton = transportButton(m_transport, tr("Play or pause (Space)"));
    m_backButton = transportButton(m_transport, tr("Back one frame"));
    m_forwardButton = transportButton(m_transport, tr("Forward one frame"));
    m_clock = new QLabel(m_transport);
    m_clock->setFont(monoDigits(m_clock->font()));
    transport->addWidget(m_playButton);
    transport->addWidget(m_backButton);
    transport->addWidget(m_forwardButton);
    transport->addWidget(m_clock);
    transport->addStretch(1);
    connect(m_playButton, &QToolButton::clicked, this, &MediaTrimmer::togglePlay);
    connect(m_backButton, &QToolButton::clicked, this, [this] { step(-1.0 / 30.0); });
    connect(m_forwardButton, &QToolButton::clicked, this, [this] { step(1.0 / 30.0); });
    // In the other modes these buttons stay null, so code outside this block has to check them
    // before use.
    if (m_mode == Mode::range) {
        m_setIn = new QPushButton(tr("Set In"), m_transport);
        m_setIn->setToolTip(tr("Start the selection at the playhead (I)"));
        m_setOut = new QPushButton(tr("Set Out"), m_transport);
        m_setOut->setToolTip(tr("End the selection at the playhead (O)"));
        m_playSelection = new QPushButton(tr("Play Selection"), m_transport);
        for (QPushButton* b : {m_setIn, m_setOut, m_playSelection}) {
            b->setFocusPolicy(Qt::NoFocus);
            transport->addWidget(b);
        }
        connect(m_setIn, &QPushButton::clicked, this, &MediaTrimmer::setIn);
        connect(m_setOut, &QPushButton::clicked, this, &MediaTrimmer::setOut);
        connect(m_playSelection, &QPushButton::clicked, this, &MediaTrimmer::playSelection);
    }
    column->addWidget(m_transport);

    // Keyboard: Space everywhere, I and O in range mode; text fields keep their keys.
    auto shortcut = [this](const QKeySequence& key, auto slot) {
        auto* s = new QShortcut(key, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, slot);
    };
    // Space goes through spaceFilter(): a window-wide shortcut would take it from the
    // buttons, check boxes and lists around the trimmer that the keyboard user is on.
    qApp->installEventFilter(this);
    if (m_mode == Mode::range) {
        shortcut(QKeySequence(Qt::Key_I), [this] {
            // The transport is hidden while no duration is known, and the key then does nothing.
            if (m_transport->isVisible())
                setIn();
        });
        shortcut(QKeySequence(Qt::Key_O), [this] {
            if (m_transport->isVisible())
                setOut();
        });
    }

    // Time row.
    m_timeRow = new QWidget(this);
    auto* times = new QHBoxLayout(m_timeRow);
    times->setContentsMargins(0, 0, 0, 0);
    times->setSpacing(18);
    if (m_mode == Mode::range) {
        m_startField = new TimeField(tr("Start"), [this](double t) {
            // The returned value may differ from the typed one. Seeking to it and handing it back
            // keeps playhead, field and selection on the same time.
            const double v = setStart(t);
            m_model->seek(v);
            return v;
        }, m_timeRow);
        m_endField = new TimeField(tr("End"), [this](double t) {
            const double v = setEnd(t);
            m_model->seek(v);
            return v;
        }, m_timeRow);
        m_lengthLabel = new QLabel(m_timeRow);
        m_lengthLabel->setFont(monoDigits(m_lengthLabel->font()));
        m_maxLabel = new QLabel(m_timeRow);
        times->addWidget(m_startField);
        times->addWidget(m_endField);
        times->addWidget(m_lengthLabel);
        times->addWidget(m_maxLabel);
    } else if (m_mode == Mode::point) {
        m_frameField = new TimeField(tr("Frame at"), [this](double t) {
            // Limits the moment to the file: below zero, or not a number, becomes 0, and past the
            // end becomes the duration.
            t = nonNegative(t);
            if (m_model->duration() < t)
                t = m_model->duration();
            // Paused first, because in point mode a running playhead would move the chosen moment
            // on.
            m_model->pause();
            m_model->seek(t);
            return t;
        }, m_timeRow);
        times->addWidget(m_frameField);
    }
    times->addStretch(1);
    column->addWidget(m_timeRow);

    m_durationMessage = new QLabel(this);
    m_durationMessage->setWordWrap(true);
    // The message can contain file names and tool output, which Qt might otherwise take for
    // markup.
    m_durationMessage->setTextFormat(Qt::PlainText);
    m_durationMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_durationMessage);

    Studio::onAppearanceChange(this, [this] {
        for (QLabel* l : {m_clock, m_lengthLabel, m_maxLabel, m_durationMessage}) {
            // The length and limit labels exist only in range mode.
            if (!l)
                continue;
            QPalette p = l->palette();
            p.setColor(QPalette::WindowText, Studio::muted());
            l->setPalette(p);
        }
        m_surface->setCornerRadius(10, Studio::panel());
        const QColor ink = Studio::ink();
        // Play and pause icons are only stored here; the refresh() below puts the right one on the
        // button.
        m_playIcon = glyphIcon(Glyph::play, ink);
        m_pauseIcon = glyphIcon(Glyph::pause, ink);
        m_backButton->setIcon(glyphIcon(Glyph::back, ink));
        m_forwardButton->setIcon(glyphIcon(Glyph::forward, ink));
        if (m_playSelection)
            m_playSelection->setIcon(glyphIcon(Glyph::loop, ink));
        refresh();
        update();
    });

    // Model changes redraw the panel.
    auto redraw = [this] { refresh(); };
    connect(m_model, &PlayerModel::durationChanged, this, redraw);
    connect(m_model, &PlayerModel::isPlayingChanged, this, redraw);
    connect(m_model, &PlayerModel::canPlayChanged, this, redraw);
    connect(m_model, &PlayerModel::hasVideoChanged, this, redraw);
    connect(m_model, &PlayerModel::liveProblemChanged, this, redraw);
    connect(m_model, &PlayerModel::isLoadingChanged, this, [this](bool loading) {
        // The panel is brought up to date before the signal goes out, so a listener finds it in
        // its new state.
        refresh();
        emit loadingChanged(loading);
    });
    connect(m_model, &PlayerModel::stillChanged, this, [this] { m_surface->setStill(m_model->still()); });
    // Runs on each move of the playhead, so it updates just the clock instead of going through the
    // whole refresh().
    connect(m_model, &PlayerModel::currentTimeChanged, this, [this](double t) {
        m_clock->setText(TimeCode::format(t) + " / " + TimeCode::format(m_model->duration()));
        // In point mode the chosen moment is the playhead.
        if (m_mode == Mode::point)
            writeSelection(t, m_end);
    });
    connect(m_model, &PlayerModel::loadDecided, this, &MediaTrimmer::afterLoad);
}

// Derives visibility, enabled state and texts from the model and the selection, and keeps no state
// of its own. That is why so many signals can simply call it, in any order. It needs build() to
// have run.
void MediaTrimmer::refresh()
{
    const bool loading = m_model->isLoading();
    const bool canPlay = m_model->canPlay();
    const double duration = m_model->duration();
    const bool known = duration > 0;

    m_surface->setShowsLive(canPlay);
    // Stands in for the picture when a loaded file can be played but has only sound.
    m_surface->setShowsWaveformSymbol(canPlay && !m_model->hasVideo() && !m_file.isEmpty());
    m_spinner->setVisible(loading);
    // Said only once the live player has answered, and with its reason.
    const LivePlayer::Problem problem = m_model->liveProblem();
    const bool notice = !canPlay && !loading && known && problem != LivePlayer::Problem::none;
    // Without a notice the old text is kept, so the comparison below sees no change and skips a
    // needless layout.
    const QString noticeText = notice ? liveNotice(problem) : m_notice->text();
    if (notice != m_notice->isVisible() || noticeText != m_notice->text()) {
        m_notice->setText(noticeText);
        m_notice->setVisible(notice);
        layoutPreview();
    }
    if (m_overlay)
        m_overlay->setVisible(!loading && !m_file.isEmpty());

    // Without a duration there is nothing to scrub or select, so the controls make room for the
    // message below.
    m_timeline->setVisible(known);
    m_transport->setVisible(known);
    m_timeRow->setVisible(known && m_mode != Mode::preview);
    m_durationMessage->setVisible(!known && !loading && !m_file.isEmpty());
    if (m_durationMessage->isVisibleTo(this)) {
        // The sentence that names the file; what ffprobe said is a hover away.
        const QString problem = m_model->loadProblem();
        // Splits at the first blank line: from "A", blank line, "B" the label shows "A" and the
        // tooltip "B". Further paragraphs stay in the tooltip.
        m_durationMessage->setText(problem.section(QStringLiteral("\n\n"), 0, 0));
        m_durationMessage->setToolTip(problem.section(QStringLiteral("\n\n"), 1));
    }

    m_playButton->setEnabled(canPlay);
    m_playButton->setIcon(m_model->isPlaying() ? m_pauseIcon : m_playIcon);
    if (m_playSelection)
        m_playSelection->setEnabled(canPlay);
    m_clock->setText(TimeCode::format(m_model->currentTime()) + " / " + TimeCode::format(duration));
    // Present only in range mode, and shown only while a limit is set; a fraction is cut, so 30.5
    // would read 30.
    if (m_maxLabel) {
        m_maxLabel->setVisible(m_maxLength.has_value());
        if (m_maxLength)
            m_maxLabel->setText(QString::asprintf("(max %lld s)", static_cast<long long>(*m_maxLength)));
    }
    refreshSelection();
}

// Passes the selection on to timeline and fields. A field is set only when its time differs, so
// one that already agrees is left untouched.
void MediaTrimmer::refreshSelection()
{
    m_timeline->setRange(m_start, m_end);
    if (m_startField && m_startField->seconds() != m_start)
        m_startField->setSeconds(m_start);
    if (m_endField && m_endField->seconds() != m_end)
        m_endField->setSeconds(m_end);
    // In point mode the single moment is kept in m_start.
    if (m_frameField && m_frameField->seconds() != m_start)
        m_frameField->setSeconds(m_start);
    if (m_lengthLabel)
        m_lengthLabel->setText(tr("Length ") + TimeCode::format(m_end - m_start));
}

// Places what floats over the picture. It has to run again when the surface changes size, the
// notice changes or another overlay is set.
void MediaTrimmer::layoutPreview()
{
    const QRect area = m_surface->rect();
    m_spinner->move(area.center() - QPoint(m_spinner->width() / 2, m_spinner->height() / 2));
    if (m_overlay) {
        m_overlay->setGeometry(area);
        m_overlay->raise();
    }
    // As wide as its text needs, wrapping only when the area is narrower.
    m_notice->setWordWrap(false);
    // Applies style sheet and font now, so that the padding counts in the size hint read next.
    m_notice->ensurePolished();
    const int natural = m_notice->sizeHint().width();
    // Leaves 8 pixels on both sides but not less than 40 for the text. With an area of 400 the
    // room is 384: a notice needing 200 stays on one line, one needing 500 wraps at 384 and takes
    // its height from that width.
    const int room = std::max(area.width() - 16, 40);
    m_notice->setWordWrap(natural > room);
    const int noticeWidth = std::min(natural, room);
    m_notice->resize(noticeWidth, natural > room ? m_notice->heightForWidth(noticeWidth) : m_notice->sizeHint().height());
    m_notice->move(8, area.height() - 8 - m_notice->height());
    // Raised after the overlay, so the notice stays readable on top of it.
    m_notice->raise();
}

void MediaTrimmer::load(const QString& path)
{
    // The same file is passed on without resetting anything here, which keeps the selection as it
    // is at this point.
    if (path == m_file && !m_model->url().isEmpty()) {
        m_model->load(path); // re-attaches the playhead timer after a teardown
        return;
    }
    // Set before the model starts, because afterLoad() compares the answer with it and refresh()
    // tests it.
    m_file = path;
    m_surface->dropLiveFrame(); // the new file's first picture, not the old file's last
    m_model->load(path);
    refresh();
}

// Runs when the model has decided about a file, whether it found a duration or not, and gives the
// selection its first values.
void MediaTrimmer::afterLoad(const QString& path)
{
    // An answer for an earlier file, overtaken by a newer load(), must not touch the present
    // selection.
    if (path != m_file)
        return;
    const double d = m_model->duration();
    if (d > 0) {
        switch (m_mode) {
        case Mode::range:
            // Starts with as much as is allowed: with a limit of 30, a file of 95 seconds gets 0
            // to 30 and one of 12 seconds gets 0 to 12.
            writeSelection(0, m_maxLength ? std::min(d, *m_maxLength) : d);
            break;
        case Mode::point: {
            // The moment carries over from before and is only limited: 40 in a file of 25 seconds
            // becomes 25.
            const double s = std::min(m_start, d);
            writeSelection(s, m_end);
            m_model->seek(s);
            break;
        }
        case Mode::preview:
            break;
        }
    }
    refresh();
    // Sent for a file without a duration as well, so a listener has to check before relying on
    // one.
    emit loaded();
}

// For the embedder's own values: they are taken as they are, without limits and without
// selectionChanged, so a caller that answers that signal by setting the selection does not start a
// loop.
void MediaTrimmer::setSelection(double start, double end)
{
    m_start = start;
    m_end = end;
    refresh();
}

// The way by which changes from controls, playhead and loading are stored. The signal goes out
// last and only for a real change, so listeners see fields and timeline already updated.
void MediaTrimmer::writeSelection(double start, double end)
{
    if (m_mode == Mode::preview)
        return;
    if (m_mode == Mode::point)
        end = m_end; // only the moment is ours to write
    const bool changed = start != m_start || end != m_end;
    m_start = start;
    m_end = end;
    refreshSelection();
    if (changed)
        emit selectionChanged(m_start, m_end);
}

// Moves the start and, where needed, the end, and returns the start really taken. The start stays
// at least minGap before the end but not below 0. With a limit of 30 and the end at 50, a start of
// 10 would make 40 seconds, so the end comes in to 40.
double MediaTrimmer::setStart(double t)
{
    double e = m_end;
    const double s = std::min(nonNegative(t), nonNegative(e - minGap));
    if (m_maxLength && e - s > *m_maxLength)
        e = s + *m_maxLength;
    // Applied last, so the end can't lie beyond the file whatever the steps above made of it.
    const double d = m_model->duration();
    writeSelection(s, d < e ? d : e);
    return s;
}

// The counterpart of setStart(): here the start gives way. With a limit of 30 and the start at 10,
// an end of 50 moves the start to 20. An end at or before the start becomes the start plus minGap.
double MediaTrimmer::setEnd(double t)
{
    double s = m_start;
    double e = t <= s + minGap ? s + minGap : t;
    // Comes after the minimum gap, so close to the end of the file the duration wins and the
    // selection may be shorter than minGap.
    const double d = m_model->duration();
    if (d < e)
        e = d;
    if (m_maxLength && e - s > *m_maxLength)
        s = e - *m_maxLength;
    // The start may come unchecked from setSelection(), so it is kept from going below 0 here.
    writeSelection(s >= 0 ? s : 0.0, e);
    return e;
}

// Leaves the present selection alone; the limit takes effect with the next move of start or end,
// or the next load.
void MediaTrimmer::setMaxLength(std::optional<double> seconds)
{
    m_maxLength = seconds;
    refresh();
}

void MediaTrimmer::setPreviewHeight(int height)
{
    m_previewHeight = height;
    m_surface->setFixedHeight(height);
    refresh();
}

// Takes over the widget: it becomes a child of the surface, and a later call with another overlay,
// or with null, deletes it.
void MediaTrimmer::setPictureOverlay(QWidget* overlay)
{
    if (m_overlay == overlay)
        return;
    if (m_overlay) {
        m_overlay->hide(); // gone at once, not when the event loop next deletes it
        m_overlay->deleteLater();
    }
    m_overlay = overlay;
    if (m_overlay) {
        m_overlay->setParent(m_surface);
        // Needed because setParent() hides a widget; refresh() then decides whether it may stay
        // visible.
        m_overlay->show();
    }
    refresh();
    layoutPreview();
}

void MediaTrimmer::togglePlay()
{
    // Checked here because not all callers go through the button, which is disabled in this case.
    if (!m_model->canPlay())
        return;
    if (m_model->isPlaying())
        m_model->pause();
    else
        m_model->play();
}

void MediaTrimmer::step(double delta)
{
    // Paused first, or playback would run on from the frame just reached.
    m_model->pause();
    m_model->seek(m_model->currentTime() + delta);
}

void MediaTrimmer::setIn()
{
    setStart(m_model->currentTime());
}

void MediaTrimmer::setOut()
{
    setEnd(m_model->currentTime());
}

void MediaTrimmer::playSelection()
{
    m_model->playRange(m_start, m_end);
}

// Returns true when Space was meant for the trimmer, which keeps it from the widget that would
// have received it. It relies on the event being a key press, since the cast is not checked.
bool MediaTrimmer::spaceFilter(QObject* watched, QEvent* event)
{
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier)
        return false;
    auto* target = qobject_cast<QWidget*>(watched);
    // The filter sits on the whole application, so keys of other windows and of objects that are
    // not widgets pass here too and are let through. The same goes for a hidden trimmer or one
    // without a known duration.
    if (!target || target->window() != window() || !isVisible() || !m_transport->isVisible())
        return false;
    // Widgets that use Space themselves keep it.
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->window() == window()
        && (qobject_cast<QAbstractButton*>(focus) || qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus)
            || qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QComboBox*>(focus)
            || qobject_cast<QAbstractSpinBox*>(focus) || qobject_cast<QAbstractItemView*>(focus)
            || qobject_cast<QAbstractSlider*>(focus)))
        return false;
    // A held key toggles only once. Its repeats, and Space while play is disabled, are still
    // swallowed by the return below.
    if (!key->isAutoRepeat() && m_playButton->isEnabled())
        togglePlay();
    return true;
}

bool MediaTrimmer::eventFilter(QObject* watched, QEvent* event)
{
    // Key presses for the whole application come through here and are settled by spaceFilter()
    // alone.
    if (event->type() == QEvent::KeyPress)
        return spaceFilter(watched, event);
    if (watched == m_surface) {
        if (event->type() == QEvent::Resize)
            layoutPreview();
        else if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && m_model->duration() > 0)
                togglePlay();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MediaTrimmer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel, so the 1 wide line falls on whole pixels and is neither blurred
    // nor cut off at the edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Studio::line(), 1));
    p.setBrush(Studio::panel());
    p.drawRoundedRect(r, 12, 12);
}

void MediaTrimmer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown again after being hidden: the same file just picks up its playhead clock.
    if (!event->spontaneous() && !m_file.isEmpty())
        m_model->load(m_file);
}

// The file name survives the teardown, which is what lets showEvent() load the same file again.
void MediaTrimmer::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Out of sight (not merely a minimised window): nothing keeps playing or ticking.
    if (!event->spontaneous())
        m_model->teardown();
}
