#pragma once
#include "Engine/core/Job.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

class ElidedLabel;
class JobQueue;
class JobRow;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QFrame;

// The job-queue panel at the bottom of the main window: the only view of the JobQueue.
// Header: "Job queue", "Empty" or the job count, a busy indicator while the runner works,
// "Retry failed", "Clear finished", "Cancel All" (while running), "Output folder" and the
// collapse chevron. Below it, when expanded, one JobRow per job (at most 150 px high,
// then scrolling). Appending jobs expands it.
class QueueView : public QWidget {
    Q_OBJECT
public:
    explicit QueueView(JobQueue& queue, bool expanded = true, QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    // The header text after "Job queue": "Empty" or the number of jobs.
    QString countText() const;
    bool isBusyShown() const;
    QPushButton* retryButton() const { return m_retry; }
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* folderButton() const { return m_folder; }
    QToolButton* collapseButton() const { return m_collapse; }
    // The rows in list order and whether the list is showing.
    QList<JobRow*> rows() const;
    bool isListShown() const;
    // The list's height for a number of jobs: min(150, 55 n + 18).
    static int listHeight(int jobs);

    // Opens the output folder in the file manager; when nothing opens it, a note beside the
    // button says so (as a row does for "Show in Folder").
    void openOutputFolder();
    QString folderNoteText() const;

private:
    void rebuildRows();
    void refreshHeader();

    JobQueue& m_queue;
    bool m_expanded;
    int m_lastCount = 0;
    QLabel* m_countLabel = nullptr;
    QProgressBar* m_busy = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_folder = nullptr;
    ElidedLabel* m_folderNote = nullptr;
    QToolButton* m_collapse = nullptr;
    QFrame* m_divider = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QHash<QUuid, JobRow*> m_rows;
    QHash<QUuid, Job::Status::Kind> m_lastKinds; // to tell status changes from progress steps
    int m_collapseIconExpanded = -1;
};
