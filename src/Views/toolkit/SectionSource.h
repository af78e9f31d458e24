#pragma once
#include "Views/preview/MediaTrimmer.h"

#include <QWidget>
#include <optional>

class FileListBox;
class QVBoxLayout;

// The top of the screens that work on one section or one moment of one file: the
// file list and, while it holds a file, a trimmer for the first file. Holds the
// selection the trimmer writes; a new file drops the previous file's range at once, so
// nothing can be queued with it while the new file still loads.
class SectionSource : public QWidget {
    Q_OBJECT
public:
    // The list takes one file; Thumbnails switches it to several for contact sheets.
    SectionSource(MediaTrimmer::Mode mode, QWidget* parent = nullptr);

    FileListBox* fileList() const { return m_files; }
    // Null while the list is empty or the trimmer is hidden.
    MediaTrimmer* trimmer() const { return m_trimmer; }
    QString file() const;
    int fileCount() const;

    double start() const { return m_start; }
    double end() const { return m_end; }
    // Point mode: the moment to show (kept within the file once it has loaded).
    void setStart(double seconds);

    void setMaxLength(std::optional<double> seconds);
    // Thumbnails hides the trimmer in contact-sheet mode.
    void setTrimmerShown(bool shown);

    // The trimmer has read the listed file (its selection belongs to that file).
    bool isReady() const;
    // Ready, and in range mode a selection of some length.
    bool hasSection() const;

Q_SIGNALS:
    // The files, the selection or the loading state changed.
    void changed();

private:
    void sync();
    void dropTrimmer();

    MediaTrimmer::Mode m_mode;
    FileListBox* m_files = nullptr;
    QVBoxLayout* m_layout = nullptr;
    MediaTrimmer* m_trimmer = nullptr;
    std::optional<double> m_maxLength;
    bool m_trimmerShown = true;
    QString m_loadedFile; // the file the trimmer has finished loading
    double m_start = 0;
    double m_end = 0;
};
