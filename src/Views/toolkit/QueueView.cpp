/*
 * Shows the JobQueue as a header of actions above a scrolling list of rows. The buttons only call
 * the queue; what appears on screen changes when the queue's signals come back, through
 * rebuildRows() for the list and refreshHeader() for everything whose visibility or state depends
 * on the jobs. Expanding and collapsing also end in refreshHeader(), which decides whether the
 * list is shown and how high it is. Rows are kept by job id across rebuilds, and the last seen
 * status kind of each job is remembered, so that plain progress steps leave the header alone.
 */
#include "Views/toolkit/QueueView.h"

#include "Engine/core/AppSettings.h"
#include "Engine/core/JobQueue.h"
#include "Views/toolkit/ElidedLabel.h"
#include "Views/toolkit/FileReveal.h"
#include "Views/theme/FrameworkSymbols.h"
#include "Views/toolkit/JobRow.h"
#include "Views/theme/Studio.h"
#include "Views/theme/ToolIcons.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Fills the panel and draws a one-pixel line along its top edge. The colours are asked for at each
// paint, so a repaint is enough to pick up a new appearance.
class PanelBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Studio::panel());
        p.fillRect(QRect(0, 0, width(), 1), Studio::line());
    }
};
} // namespace

// Builds the widgets once; later updates only show, hide, enable or refill them. The queue is held
// by reference and must outlive the view.
QueueView::QueueView(JobQueue& queue, bool expanded, QWidget* parent)
    : QWidget(parent)
    , m_queue(queue)
    , m_expanded(expanded)
{
    setObjectName(QStringLiteral("QueueView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* background = new PanelBackground(this);
    outer->addWidget(background);
    auto* column = new QVBoxLayout(background);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(background);
    header->setFixedHeight(48);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(23, 0, 23, 0);
    row->setSpacing(11);

    auto* symbol = new QLabel(header);
    auto* title = new QLabel(QStringLiteral("Job queue"), header);
    QFont tf = title->font();
    tf.setPixelSize(14);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    m_countLabel = new QLabel(header);
    QFont cf = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // One and a half points below the view's font, but at least 7: 13 gives 11.5, while 8 gives 7.
    // The floor also covers a font sized in pixels, whose point size reads as -1 and would give a
    // negative size here.
    cf.setPointSizeF(std::max(7.0, font().pointSizeF() - 1.5));
    m_countLabel->setFont(cf);
    m_busy = new QProgressBar(header);
    // An empty range makes the bar an endless busy animation with no percentage.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(36, 6);
    m_busy->setAccessibleName(QStringLiteral("Working"));

    m_retry = new QPushButton(QStringLiteral("Retry failed"), header);
    m_clear = new QPushButton(QStringLiteral("Clear finished"), header);
    m_cancel = new QPushButton(QStringLiteral("Cancel all"), header);
    m_folder = new QPushButton(QStringLiteral("Output folder"), header);
    m_folder->setToolTip(QStringLiteral("Open the output folder in the file manager"));
    // Shortened rather than widening the window; the whole sentence is its tooltip.
    m_folderNote = new ElidedLabel({}, Qt::ElideRight, header);
    // openOutputFolder() sets a tooltip of its own that adds the full path, so the label must not
    // replace it with its text.
    m_folderNote->setAutoToolTip(false);
    QFont nf = font();
    nf.setPointSizeF(std::max(7.0, font().pointSizeF() - 1.5));
    m_folderNote->setFont(nf);
    m_folderNote->hide();
    m_collapse = new QToolButton(header);
    m_collapse->setAutoRaise(true);
    for (QPushButton* b : {m_retry, m_clear, m_cancel, m_folder})
        b->setAttribute(Qt::WA_MacSmallSize);

    row->addWidget(symbol);
    row->addWidget(title);
    row->addWidget(m_countLabel);
    row->addWidget(m_busy);
    row->addStretch(1);
    row->addWidget(m_retry);
    row->addWidget(m_clear);
    row->addWidget(m_cancel);
    row->addWidget(m_folderNote);
    row->addWidget(m_folder);
    row->addWidget(m_collapse);
    column->addWidget(header);

    m_divider = new QFrame(background);
    m_divider->setFixedHeight(1);
    column->addWidget(m_divider);

    m_scroll = new QScrollArea(background);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // The resizable content follows the viewport's width, so rows are fitted to the panel and
    // scroll vertically only.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listHost = new QWidget(m_scroll);
    m_listHost->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_listHost);
    m_listLayout->setContentsMargins(23, 6, 23, 6);
    m_listLayout->setSpacing(4);
    // The stretch stays the last item and takes up spare height, which keeps a few rows at the
    // top. rebuildRows() relies on this by inserting from index 0, ahead of it.
    m_listLayout->addStretch(1);
    m_scroll->setWidget(m_listHost);
    m_listHost->setAutoFillBackground(false); // setWidget turned it on; the panel shows through
    column->addWidget(m_scroll);

    connect(m_retry, &QPushButton::clicked, this, [this] { m_queue.retryFailed(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { m_queue.clearFinished(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_queue.cancelAll(); });
    connect(m_folder, &QPushButton::clicked, this, &QueueView::openOutputFolder);
    connect(m_collapse, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });

    // Covers changes to the set or order of jobs. The rows come first, so they are in place when
    // the header step shows and sizes the list.
    connect(&m_queue, &JobQueue::jobsChanged, this, [this] {
        rebuildRows();
        refreshHeader();
    });
    connect(&m_queue, &JobQueue::jobsAppended, this, [this] { setExpanded(true); });
    connect(&m_queue, &JobQueue::isRunningChanged, this, &QueueView::refreshHeader);
    // Progress steps don't change the header; status changes may.
    connect(&m_queue, &JobQueue::jobUpdated, this, [this](Job* job) {
        if (job && job->status().kind != m_lastKinds.value(job->id(), Job::Status::Kind::queued)) {
            m_lastKinds.insert(job->id(), job->status().kind);
            refreshHeader();
        }
    });

    // Icons and the divider's palette hold fixed colours, so they have to be made again for a new
    // appearance. The symbol is captured because no member keeps it.
    Studio::onAppearanceChange(this, [this, symbol] {
        symbol->setPixmap(ToolIcons::pixmap(FrameworkSymbols::pick(QStringLiteral("square.stack.3d.up"), QStringLiteral("rectangle.stack.badge.plus")),
            17, Studio::accent(), devicePixelRatioF()));
        m_folder->setIcon(ToolIcons::icon(QStringLiteral("folder"), palette().color(QPalette::ButtonText)));
        m_collapseIconExpanded = -1; // redraw the chevron in the new colours
        QPalette pal = m_divider->palette();
        m_divider->setAutoFillBackground(true);
        pal.setColor(QPalette::Window, Studio::line());
        m_divider->setPalette(pal);
        refreshHeader();
    });
    // The queue may already hold jobs when the view is made, and no signal will announce those.
    rebuildRows();
    refreshHeader();
}

// One job gives 55 + 18 = 73 and two give 128; three would need 183 and are cut to 150, from where
// the list scrolls.
int QueueView::listHeight(int jobs)
{
    return std::min(150, 55 * jobs + 18);
}

QString QueueView::countText() const
{
    return m_queue.jobs().isEmpty() ? QStringLiteral("Empty") : QString::number(m_queue.jobs().size());
}

bool QueueView::isBusyShown() const
{
    // Asks for the widget's own hidden flag, because isVisible() would also be false while the
    // window itself isn't on screen.
    return !m_busy->isHidden();
}

bool QueueView::isListShown() const
{
    return !m_scroll->isHidden();
}

QList<JobRow*> QueueView::rows() const
{
    // Built from the queue's order, since the hash has none. A job that has no row yet is left
    // out, so the result can be shorter than the queue.
    QList<JobRow*> out;
    for (const JobPtr& job : m_queue.jobs())
        if (JobRow* r = m_rows.value(job->id()))
            out.append(r);
    return out;
}

void QueueView::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    refreshHeader();
}

// Success hides the note of an earlier failure. On failure the note names just the last part of
// the path, and its tooltip adds the whole path on a second line.
void QueueView::openOutputFolder()
{
    const QString folder = AppSettings::outputDirectory();
    if (FileReveal::openFolder(folder)) {
        m_folderNote->hide();
        return;
    }
    const QString note = QStringLiteral("Couldn't open the output folder \u201C%1\u201D.").arg(QFileInfo(folder).fileName());
    m_folderNote->setFullText(note);
    m_folderNote->setToolTip(note + QLatin1Char('\n') + folder);
    QPalette pal = m_folderNote->palette();
    pal.setColor(QPalette::WindowText, Studio::muted());
    m_folderNote->setPalette(pal);
    m_folderNote->show();
}

QString QueueView::folderNoteText() const
{
    return m_folderNote->isHidden() ? QString() : m_folderNote->fullText();
}

// Matches the rows to the queue while reusing the widgets of jobs that are still there. With rows
// A, B, C and jobs C, A, D, the widgets of C and A are moved, D gets a new one and B is deleted.
void QueueView::rebuildRows()
{
    QHash<QUuid, JobRow*> kept;
    // Take every row out, then put them back in list order.
    for (JobRow* row : std::as_const(m_rows))
        m_listLayout->removeWidget(row);
    int index = 0;
    for (const JobPtr& job : m_queue.jobs()) {
        // take() also removes the entry, so whatever is left in m_rows after the loop belongs to
        // jobs no longer in the queue.
        JobRow* row = m_rows.take(job->id());
        if (!row)
            row = new JobRow(job, m_listHost);
        m_listLayout->insertWidget(index++, row);
        kept.insert(job->id(), row);
    }
    for (JobRow* gone : std::as_const(m_rows))
        gone->deleteLater();
    m_rows = kept;
    // Started afresh, which drops departed jobs and gives jobUpdated the current kinds to compare
    // with.
    QHash<QUuid, Job::Status::Kind> kinds;
    for (const JobPtr& job : m_queue.jobs())
        kinds.insert(job->id(), job->status().kind);
    m_lastKinds = kinds;
}

// Derives the whole header and the list's visibility from the queue and m_expanded. It keeps no
// state but the chevron's, so it can be called at any time and repeatedly.
void QueueView::refreshHeader()
{
    const QList<JobPtr>& jobs = m_queue.jobs();
    const bool empty = jobs.isEmpty();
    const bool running = m_queue.isRunning();

    m_countLabel->setText(countText());
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, empty ? Studio::muted() : palette().color(QPalette::WindowText));
    m_countLabel->setPalette(pal);
    m_busy->setVisible(!empty && running);

    // One failed or cancelled job is enough to enable "Retry failed", so the search stops at the
    // first.
    bool retryable = false;
    for (const JobPtr& j : jobs) {
        const auto k = j->status().kind;
        if (k == Job::Status::Kind::failed || k == Job::Status::Kind::cancelled) {
            retryable = true;
            break;
        }
    }
    // With jobs present these two stay visible and are merely disabled when they have nothing to
    // act on; "Cancel all" is hidden instead.
    m_retry->setVisible(!empty);
    m_clear->setVisible(!empty);
    m_retry->setEnabled(retryable);
    m_clear->setEnabled(m_queue.hasFinished());
    m_cancel->setVisible(!empty && running);

    m_collapse->setVisible(!empty);
    // The icon is drawn again only when the state differs from the one last drawn; -1 equals
    // neither 0 nor 1 and so forces it.
    if (m_collapseIconExpanded != int(m_expanded)) {
        m_collapseIconExpanded = int(m_expanded);
        m_collapse->setIcon(ToolIcons::icon(m_expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up"),
            palette().color(QPalette::ButtonText)));
    }
    m_collapse->setAccessibleName(m_expanded ? QStringLiteral("Collapse queue") : QStringLiteral("Expand queue"));
    m_collapse->setToolTip(m_collapse->accessibleName());

    // An empty queue hides the list without touching m_expanded, so the user's choice holds when
    // jobs arrive.
    const bool showList = m_expanded && !empty;
    m_divider->setVisible(showList);
    m_scroll->setVisible(showList);
    if (showList)
        m_scroll->setFixedHeight(listHeight(int(jobs.size())));
}
