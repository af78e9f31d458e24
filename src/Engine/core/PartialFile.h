#pragma once
#include "Engine/core/ToolError.h"

#include <QString>
#include <optional>

// Where a job writes its result: a hidden file beside the final name, made when the job
// starts and locked while it runs, moved to the final name only when the job succeeded and
// never over an existing file. Any thread; one job uses one instance.
class PartialFile {
public:
    static inline const QString prefix = QStringLiteral(".tarvel-partial-");

    // Creates the output's folder when it is missing, then a fresh hidden file in it with
    // the output's extension. Throws ToolError::message when nothing can be written there
    // or the final name can't be (requireName).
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

private:
    QString m_final;
    QString m_path;
    int m_fd = -1;
    bool m_published = false;
};
