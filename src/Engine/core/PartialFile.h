#pragma once
#include "Engine/core/ToolError.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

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
    // the output's extension. Throws ToolError::message when nothing can be written there
    // or the final name can't be (requireName).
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

    // The error a failed write into this file stands for: the output folder removed
    // meanwhile, or a full disk (while the file still takes its room), each said in one
    // sentence; otherwise `error` itself.
    ToolError explain(const ToolError& error) const;
    // The same sentences for a write that failed without words of its own (a native
    // encoder); none when neither applies.
    std::optional<ToolError> knownCause() const;
    // Whether an error is one of those sentences (so callers that word failures their own
    // way pass it on).
    static bool isKnownCause(const ToolError& error);

    // Throws ToolError::message when the file system can't hold a file of that name (too
    // long): checked before any work, not when the finished file is moved there.
    static void requireName(const QString& finalPath);
    // "The output folder <folder> was removed while the job was running."
    static ToolError folderRemovedError(const QString& folder);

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
