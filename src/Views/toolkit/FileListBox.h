#pragma once
#include <QStringList>
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class FileListDropZone;
class FileListRemoveButton;
class FileListView;
class FileListRing;

// The source-file list at the top of every screen that works on files: an empty drop
// zone, or a panel listing the files. Files come by drag and drop from the file manager,
// by the open dialog (the zone, the "Add files…"/"Replace…" button, Ctrl+O). Rows can be
// dragged into a new order, removed one by one (each row's cross is a button of its own,
// "Remove clip.mov", reached by Tab), or cleared.
//
// Rows are positions: the same file may be listed twice (a screen may put it there), and
// removing a row removes only that row.
//
// add() rules: with several files, paths already listed are skipped and the rest are
// appended in order; with one file, the list becomes the first accepted path. Folders are
// refused with a message (the screens work on files). In images-only mode a path whose
// extension does not name an image type is left out, with a message; a box that refuses
// audio files (a screen that needs pictures) leaves out paths whose extension names a
// sound-only type, with a message. Nothing accepted: the list stays as it was.
class FileListBox : public QWidget {
    Q_OBJECT
public:
    explicit FileListBox(bool multiple, bool imagesOnly = false, QWidget* parent = nullptr);

    QStringList files() const { return m_files; }
    // Replaces the list as it is (no add() rules); filesChanged when it differs.
    void setFiles(const QStringList& files);
    // Applies paths by the rules above. Returns the number of paths put into the list.
    int add(const QStringList& paths);
    void clear();
    void removeAt(int row);
    // Moves a row so that it lands before the row that was at `destination`
    // (destination may be files().size() for the end).
    void moveRow(int from, int destination);

    bool isMultiple() const { return m_multiple; }
    // Thumbnails switches between one and several files: the list is left as it is.
    void setMultiple(bool multiple);
    bool isImagesOnly() const { return m_imagesOnly; }
    // Leave out sound-only files when they are added (the list keeps what it holds).
    void setRefusesAudio(bool refuses) { m_refusesAudio = refuses; }
    bool refusesAudio() const { return m_refusesAudio; }

    // The last refusal ("… is a folder …"); empty when the last add accepted everything.
    QString notice() const { return m_notice; }

    // Opens the open dialog (Ctrl+O) and adds what the user picked.
    void pick();

    // Whether a path counts as an image by its extension alone.
    static bool isImagePath(const QString& path);
    // Whether a path names a sound-only type by its extension ("song.mp3", "take.m4a").
    static bool isAudioPath(const QString& path);
    // The symbol at the head of every row: a photo in an images-only box, else a document,
    // whatever kind of media the file holds.
    static QString rowSymbol(bool imagesOnly);
    // The local files of a drag (text/uri-list), in order.
    static QStringList pathsFromMime(const class QMimeData* mime);

    // For tests and the layout: whether the empty drop zone is showing.
    bool isEmptyState() const;
    bool isTargeted() const { return m_targeted; }
    // The visible text of the header count ("3 selected") and the empty zone's headline.
    QString countText() const;
    QString headlineText() const;
    int listHeight() const;

Q_SIGNALS:
    void filesChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class FileListView;
    friend class FileListDropZone;
    friend class FileListRemoveButton;
    void setTargeted(bool targeted);
    void setNotice(const QString& text);
    void rebuildRows();
    void syncFromRows();
    void refreshState();
    void change(const QStringList& files);
    // One remove button per row, named after its file, in the Tab order after the list.
    void syncRemoveButtons();
    // Lays the buttons over the rows' ends as the list scrolls and resizes.
    void placeRemoveButtons();
    void showRow(int row);

    bool m_multiple;
    bool m_imagesOnly;
    bool m_refusesAudio = false;
    bool m_targeted = false;
    QStringList m_files;
    QString m_notice;

    FileListDropZone* m_zone = nullptr;
    QWidget* m_panel = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_addButton = nullptr;
    FileListView* m_list = nullptr;
    QWidget* m_removeLayer = nullptr;
    QList<FileListRemoveButton*> m_removeButtons;
    QLabel* m_noticeLabel = nullptr;
    FileListRing* m_ring = nullptr;
    QString m_lastFolder;
};
