/*
 * Shows one job as a row and keeps it in step with the job's signals. The widgets are created once
 * in the constructor; afterwards refresh() decides from the job's status which are visible, what
 * they say and in which colour. Progress signals take the lighter path through refreshProgress(),
 * which touches only the bar and the percentage. The row stores no status of its own: text, note
 * and buttons are worked out from the job each time. A note from revealing the file is the
 * exception, and it lasts until the next refresh().
 */
#include "Views/toolkit/JobRow.h"

#include "Views/toolkit/ElidedLabel.h"
#include "Views/toolkit/FileReveal.h"
#include "Views/theme/FrameworkSymbols.h"
#include "Views/theme/Studio.h"
#include "Views/theme/ToolIcons.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

namespace {
// The size follows the widget even for the fixed-width family: 13 pt gives 11.5 pt. The floor of 7
// also covers a font sized in pixels, whose point size reads -1.
QFont captionFont(const QWidget* w, bool monospaced)
{
    QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : w->font();
    f.setPointSizeF(std::max(7.0, w->font().pointSizeF() - 1.5));
    return f;
}
} // namespace

JobRow::JobRow(JobPtr job, QWidget* parent)
    : QWidget(parent)
    , m_job(std::move(job))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 3, 0, 3);
    row->setSpacing(10);

    m_icon = new QLabel(this);
    m_icon->setFixedWidth(20);
    m_icon->setAlignment(Qt::AlignCenter);
    row->addWidget(m_icon);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->setContentsMargins(0, 0, 0, 0);
    auto* title = new ElidedLabel(m_job->title(), Qt::ElideMiddle, this);
    m_title = title;
    column->addWidget(m_title);

    m_status = new QLabel(this);
    m_status->setFont(captionFont(this, false));
    // A failure message may contain < or &, which must appear as written and not be taken for
    // markup.
    m_status->setTextFormat(Qt::PlainText);
    // With the width ignored, a long message can't force the row wider; it is wrapped or cut to
    // the room there is.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_status);

    m_progressRow = new QWidget(this);
    auto* progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    m_bar = new QProgressBar(m_progressRow);
    // A thousand steps let the bar move between whole percents.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    m_percent = new QLabel(m_progressRow);
    m_percent->setFont(captionFont(this, true));
    // A fixed width keeps the bar from changing length as the number goes from one digit to three.
    m_percent->setFixedWidth(38);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progress->addWidget(m_bar, 1);
    progress->addWidget(m_percent);
    column->addWidget(m_progressRow);

    m_note = new QLabel(this);
    m_note->setFont(captionFont(this, false));
    m_note->setWordWrap(true);
    m_note->hide();
    column->addWidget(m_note);
    row->addLayout(column, 1);

    m_reveal = new QPushButton(QStringLiteral("Show in Folder"), this);
    m_reveal->setAttribute(Qt::WA_MacSmallSize);
    m_reveal->setToolTip(QStringLiteral("Show the file in the file manager"));
    connect(m_reveal, &QPushButton::clicked, this, &JobRow::revealOutput);
    row->addWidget(m_reveal);

    m_details = new QPushButton(QStringLiteral("Details\u2026"), this);
    m_details->setAttribute(Qt::WA_MacSmallSize);
    m_details->setToolTip(QStringLiteral("Show the whole failure text, to read or copy it"));
    connect(m_details, &QPushButton::clicked, this, &JobRow::showFailureText);
    row->addWidget(m_details);

    // A status change can swap which widgets are visible, so it needs the full refresh; progress
    // alone doesn't.
    connect(m_job.get(), &Job::statusChanged, this, &JobRow::refresh);
    connect(m_job.get(), &Job::progressChanged, this, &JobRow::refreshProgress);
    Studio::onAppearanceChange(this, [this] { refresh(); });
}

// Clamping happens before the cast because converting NaN or an out-of-range double to int is
// undefined. 0.427 becomes 42.7, then 42; 1.7 becomes 170, then 100; a negative value gives 0.
int JobRow::percent(double progress)
{
    if (!std::isfinite(progress))
        return 0;
    return int(std::clamp(std::trunc(progress * 100), 0.0, 100.0));
}

// isHidden() reports what the row chose for the button, so the answer holds even while the row
// itself isn't on screen, where isVisible() would be false.
bool JobRow::isRevealShown() const
{
    return !m_reveal->isHidden();
}

QString JobRow::noteText() const
{
    return m_note->isHidden() ? QString() : m_note->text();
}

QString JobRow::statusText() const
{
    const Job::Status s = m_job->status();
    switch (s.kind) {
    case Job::Status::Kind::queued:
        return QStringLiteral("Waiting");
    case Job::Status::Kind::running:
        return QString::number(percent(m_job->progress())) + "%";
    case Job::Status::Kind::done:
        if (m_job->output().isEmpty())
            return QStringLiteral("Done");
        // The two paths differ when the file ended up under another name. With output clip.mp4 and
        // final output clip 2.mp4 the line reads "Done · clip 2.mp4 (clip.mp4 was taken
        // meanwhile)".
        if (m_job->finalOutput() != m_job->output())
            return QStringLiteral("Done \u00B7 ") + QFileInfo(m_job->finalOutput()).fileName() + QStringLiteral(" (")
                + QFileInfo(m_job->output()).fileName() + QStringLiteral(" was taken meanwhile)");
        return QStringLiteral("Done \u00B7 ") + QFileInfo(m_job->output()).fileName();
    case Job::Status::Kind::cancelled:
        return QStringLiteral("Cancelled");
    case Job::Status::Kind::failed:
        // The whole message is returned; refresh() limits only the height it is shown in.
        return s.message;
    }
    return {};
}

// Sets every property that depends on the status, including those an earlier status may have
// changed, so the row comes out right whichever status came before.
void JobRow::refresh()
{
    const Job::Status s = m_job->status();
    const QColor secondary = Studio::muted();
    QString symbol;
    // Finished states use a drawn mark, waiting and running a named symbol. The mark wins when it
    // is set, so each case fills in just one of the two.
    std::optional<FrameworkSymbols::Mark> mark;
    QColor colour = secondary;
    switch (s.kind) {
    case Job::Status::Kind::queued:
        symbol = QStringLiteral("clock");
        break;
    case Job::Status::Kind::running:
        symbol = FrameworkSymbols::pick(QStringLiteral("gearshape.2"), QStringLiteral("gearshape"));
        // The desktop's own accent, not the app's.
        colour = QApplication::style()->standardPalette().color(QPalette::Highlight);
        break;
    case Job::Status::Kind::done:
        mark = FrameworkSymbols::Mark::checkCircle;
        colour = Studio::success();
        break;
    case Job::Status::Kind::cancelled:
        mark = FrameworkSymbols::Mark::xCircle;
        break;
    case Job::Status::Kind::failed:
        mark = FrameworkSymbols::Mark::alertOctagon;
        colour = Studio::error();
        break;
    }
    m_icon->setPixmap(mark ? FrameworkSymbols::mark(*mark, 16, colour, devicePixelRatioF())
                           : FrameworkSymbols::cachedPixmap(symbol, 16, colour, devicePixelRatioF()));
    m_icon->setToolTip(s.kind == Job::Status::Kind::failed ? QStringLiteral("Failed")
                                                           : s.kind == Job::Status::Kind::running ? QStringLiteral("Running") : QString());

    // The progress row and the status line take turns in the same place in the column; exactly one
    // of them is switched on.
    const bool running = s.kind == Job::Status::Kind::running;
    m_progressRow->setVisible(running);
    m_status->setVisible(!running);
    if (running) {
        QPalette pal = m_percent->palette();
        pal.setColor(QPalette::WindowText, secondary);
        m_percent->setPalette(pal);
        // refreshProgress() ignores progress until the job is running, so the bar must be filled
        // here when that state begins.
        refreshProgress();
    } else {
        const bool failed = s.kind == Job::Status::Kind::failed;
        m_status->setText(statusText());
        // The font has to be set before the height limit below, which is measured from it: a line
        // spacing of 14 gives 14 * 4 + 2 = 58 pixels. Other states lift the limit again, along
        // with the wrapping and the mouse selection.
        m_status->setFont(captionFont(this, failed));
        m_status->setWordWrap(failed);
        m_status->setTextInteractionFlags(failed ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
        // At most four lines of a long failure; the whole text stays in the job.
        m_status->setMaximumHeight(failed ? QFontMetrics(m_status->font()).lineSpacing() * 4 + 2 : QWIDGETSIZE_MAX);
        QPalette pal = m_status->palette();
        pal.setColor(QPalette::WindowText, failed ? Studio::error() : secondary);
        m_status->setPalette(pal);
    }
    // A done job without an output path has nothing to reveal, so its button stays hidden.
    m_reveal->setVisible(s.kind == Job::Status::Kind::done && !m_job->output().isEmpty());
    m_details->setVisible(s.kind == Job::Status::Kind::failed);
    // A done job's own note (where it differs from what was asked) stands under its line.
    showNote({});
    QPalette pal = m_note->palette();
    pal.setColor(QPalette::WindowText, secondary);
    m_note->setPalette(pal);
}

void JobRow::refreshProgress()
{
    // Progress steps arrive often: only the bar and the percentage change.
    if (m_job->status().kind != Job::Status::Kind::running)
        return;
    // A value that isn't finite counts as 0, as in percent(). The bar rounds while the label
    // truncates, so at 0.9996 the bar is full (1000) and the label still says 99%.
    const double p = std::isfinite(m_job->progress()) ? std::clamp(m_job->progress(), 0.0, 1.0) : 0.0;
    m_bar->setValue(int(std::lround(p * 1000)));
    const QString text = statusText();
    if (m_percent->text() != text)
        m_percent->setText(text);
}

// The check uses the requested path, but the file revealed is the final one, which may have a
// different name. An empty result message brings back the job's own note.
void JobRow::revealOutput()
{
    if (m_job->output().isEmpty())
        return;
    const FileReveal::Result r = FileReveal::reveal(m_job->finalOutput());
    showNote(r.message);
}

// Picks the first that applies: the given text, a done job's status message, or nothing. A failed
// job's message is left out because the status line already shows it. An empty note hides the
// label so it takes no room.
void JobRow::showNote(const QString& text)
{
    const Job::Status s = m_job->status();
    const QString note = !text.isEmpty() ? text : s.kind == Job::Status::Kind::done ? s.message : QString();
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
}

bool JobRow::isFailureTextButtonShown() const
{
    return !m_details->isHidden();
}

void JobRow::copyToClipboard(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

void JobRow::showFailureText()
{
    // The text is copied when the dialog opens, so the view and the Copy button keep the same
    // message even if the job's status changes later.
    const QString text = m_job->status().message;
    // The dialog doesn't block: show() returns at once. It is deleted when closed, or together
    // with this row, its parent.
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("failureText"));
    dialog->setWindowTitle(m_job->title());
    dialog->resize(620, 320);
    auto* layout = new QVBoxLayout(dialog);
    auto* view = new QPlainTextEdit(text, dialog);
    view->setReadOnly(true);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(view);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QPushButton* copy = buttons->addButton(QStringLiteral("Copy"), QDialogButtonBox::ActionRole);
    connect(copy, &QPushButton::clicked, dialog, [text] { copyToClipboard(text); });
    // The Close button has the reject role, so it arrives as rejected; close() then triggers the
    // deletion set above.
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    layout->addWidget(buttons);
    dialog->show();
}
