#pragma once
#include "Engine/core/Job.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// One job in the queue panel: its status symbol, title, status line (waiting, a progress
// bar with the percentage, done with the file name, cancelled, or the failure text) and,
// for a finished job with an output file, "Show in Folder"; a failed job's row leads with
// the line naming the cause and opens its whole text. Follows its job live.
class JobRow : public QWidget {
    Q_OBJECT
public:
    explicit JobRow(JobPtr job, QWidget* parent = nullptr);

    const JobPtr& job() const { return m_job; }

    // What the status line says (for a running job the percentage, e.g. "42%").
    QString statusText() const;
    // Whole percent of a progress value: truncated; not finite counts as 0; clamped 0..100.
    static int percent(double progress);
    bool isRevealShown() const;
    // Shows the output in the file manager; a note in the row says what happened when it
    // could not be shown selected. A done job's own note (Job::addNote) shows there otherwise.
    void revealOutput();
    QString noteText() const;
    // A failed job's whole failure text opens from the row, to read and copy.
    bool isFailureTextButtonShown() const;
    void showFailureText();
    static void copyToClipboard(const QString& text);

private:
    void refresh();
    void refreshProgress();
    // Shows `text` under the status line, or the done job's own note when it is empty.
    void showNote(const QString& text);

    JobPtr m_job;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_percent = nullptr;
    QWidget* m_progressRow = nullptr;
    QPushButton* m_reveal = nullptr;
    QPushButton* m_details = nullptr;
    QLabel* m_note = nullptr;
};
