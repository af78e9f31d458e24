#pragma once
#include <QString>

// Where a job writes its result: a hidden file beside the final name, made when the job
// starts and locked while it runs, moved to the final name only when the job succeeded and
// never over an existing file. Any thread; one job uses one instance.
class PartialFile {
public:
    static inline const QString prefix = QStringLiteral(".tarvel-partial-");

    // Creates the output's folder when it is missing, then a fresh hidden file in it with
    // the output's extension. Throws ToolError::message when nothing can be written there.
    explicit PartialFile(const QString& finalPath);
    // Removes the hidden file unless it was published.
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    QString path() const { return m_path; }
    QString finalPath() const { return m_final; }
    // Moves the file to its final name; when another program has taken that name
    // meanwhile, to the next free "name (n).ext" (remembered by AppSettings for the job
    // row). Returns the path used. Throws ToolError::message when the move fails.
    QString publish();

    // Removes the hidden files in `folder` that no running process holds (left by a
    // killed app). Returns how many went.
    static int removeAbandoned(const QString& folder);

private:
    QString m_final;
    QString m_path;
    int m_fd = -1;
    bool m_published = false;
};
