#pragma once
#include <QString>
#include <QStringList>
#include <functional>

// Where a job writes its result: a hidden file beside the final name, made when the job
// starts and locked while it runs, moved to the final name only when the job succeeded and
// never over an existing file. Any thread; one job uses one instance.
class PartialFile {
public:
    static inline const QString prefix = QStringLiteral(".tarvel-partial-");
    // A file worth keeping even when its writer dies (a screen recording, which plays up to
    // the cut): its hidden name carries the final name, and the next launch publishes it.
    static inline const QString recoverablePrefix = QStringLiteral(".tarvel-unfinished-");
    enum class IfAbandoned { removed, recovered };

    // Creates the output's folder when it is missing, then a fresh hidden file in it with
    // the output's extension. Throws ToolError::message when nothing can be written there.
    explicit PartialFile(const QString& finalPath, IfAbandoned ifAbandoned = IfAbandoned::removed);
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
    // Leaves the hidden file where it is, unlocked, for the next launch to publish (a
    // recoverable file whose publishing failed).
    void leaveForRecovery();

    // Removes the hidden files in `folder` that no running process holds (left by a
    // killed app). Returns how many went.
    static int removeAbandoned(const QString& folder);
    // Publishes the recoverable hidden files in `folder` that no running process holds under
    // the final names they carry (the next free "name (n).ext" when taken), and removes
    // those `worthKeeping` turns down. Returns the published paths. Any thread.
    static QStringList recoverAbandoned(const QString& folder, const std::function<bool(const QString& path)>& worthKeeping);

private:
    QString m_final;
    QString m_path;
    int m_fd = -1;
    bool m_published = false;
};
