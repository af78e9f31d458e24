/*
 * Collects the files a screen works on, by drag and drop, a file dialog or calls from code, and
 * shows a drop zone while empty and a list otherwise. Drops and picks pass through add(), which
 * filters them; edits end in change(), which stores m_files, rebuilds the rows and emits
 * filesChanged(). A row dragged inside the list runs the other way: the view moves its item first
 * and syncFromRows() copies the order back. The remove buttons are widgets on a layer above the
 * list, so they are placed again after scrolling, resizing or changes to the rows.
 */
#include "Views/toolkit/FileListBox.h"

#include "Views/theme/FrameworkSymbols.h"
#include "Views/theme/ImportArtwork.h"
#include "Views/toolkit/MicroLabel.h"
#include "Views/theme/Studio.h"
#include "Views/theme/StudioPanel.h"
#include "Views/theme/ToolIcons.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {
// Used by the delegate's size hint and by listHeight(), which must agree for whole rows to fit.
constexpr int rowHeight = 28;
constexpr int removeSize = 16;

// Shared by the delegate, which keeps this space free, and by placeRemoveButtons(), which fills
// it. A 300 by 28 px row at 0, 0 has right() 299 and a centre y of 13, so the square starts at x
// 271 and y 6; the + 1 makes up for the centre being rounded down and leaves 6 px above and below.
QRect removeRect(const QRect& row)
{
    return QRect(row.right() - 12 - removeSize, row.center().y() - removeSize / 2 + 1, removeSize, removeSize);
}

QFont sized(QFont f, int pixels, QFont::Weight weight)
{
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}
} // namespace

// The empty state: one large button drawn as a dark drop zone.
class FileListDropZone : public QAbstractButton {
public:
    explicit FileListDropZone(FileListBox* box)
        : QAbstractButton(box)
        , m_box(box)
    {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        connect(this, &QAbstractButton::clicked, box, &FileListBox::pick);
    }

    // refreshState() fixes the zone at the same 157 or 136 px, so the two places must be changed
    // together.
    QSize sizeHint() const override { return {520, m_box->isMultiple() ? 157 : 136}; }

protected:
    bool event(QEvent* e) override
    {
        // The pill's fill depends on the pointer, so entering and leaving need a repaint.
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
            update();
        return QAbstractButton::event(e);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        // Keeps the fill and the artwork inside the rounded corners.
        p.setClipPath(shape);
        p.fillRect(rect(), Studio::dropZone());
        ImportArtwork::paint(p, QRectF(rect()));

        const int left = 25;
        const QFont caption = sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 10, QFont::DemiBold);
        QFont captionSpaced = caption;
        captionSpaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
        const QFont headline = [this] {
            QFont f = sized(font(), 23, QFont::DemiBold);
            f.setLetterSpacing(QFont::AbsoluteSpacing, -0.7);
            return f;
        }();
        const QFont pill = sized(font(), 12, QFont::DemiBold);
        const int captionH = QFontMetrics(captionSpaced).height();
        const int headlineH = QFontMetrics(headline).height();
        const int pillH = 29;
        // Caption, headline and pill with two 10 px gaps, used to centre the block vertically.
        // With text lines of 12 and 28 px the total is 12 + 10 + 28 + 10 + 29 = 89, so in a 157 px
        // zone y starts at 34.
        const int total = captionH + 10 + headlineH + 10 + pillH;
        int y = (height() - total) / 2;

        // SOURCE MEDIA
        const QString tray = FrameworkSymbols::pick(QStringLiteral("tray.and.arrow.down"), QStringLiteral("square.and.arrow.down"));
        ToolIcons::paint(p, QRect(left, y + (captionH - 11) / 2, 11, 11), tray, Studio::accent());
        p.setFont(captionSpaced);
        p.setPen(Studio::accent());
        p.drawText(QRect(left + 16, y, width(), captionH), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("SOURCE MEDIA"));
        y += captionH + 10;

        p.setFont(headline);
        p.setPen(Qt::white);
        p.drawText(QRect(left, y, width() - left, headlineH), Qt::AlignLeft | Qt::AlignVCenter, m_box->headlineText());
        y += headlineH + 10;

        const QString pillText = m_box->isMultiple() ? QStringLiteral("Choose files") : QStringLiteral("Choose a file");
        const int textW = QFontMetrics(pill).horizontalAdvance(pillText);
        // Padding, the 12 px plus sign, a gap, the text and padding again: a 70 px text gives a
        // pill 111 px wide.
        const QRect pillRect(left, y, 11 + 12 + 7 + textW + 11, pillH);
        QColor fill(Qt::white);
        fill.setAlphaF(underMouse() || hasFocus() ? 0.22f : 0.12f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(pillRect, 6, 6);
        ToolIcons::paint(p, QRect(pillRect.left() + 11, pillRect.center().y() - 6, 12, 12), QStringLiteral("plus"), Qt::white);
        p.setFont(pill);
        p.setPen(Qt::white);
        p.drawText(pillRect.adjusted(11 + 12 + 7, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, pillText);
    }

private:
    FileListBox* m_box;
};

// The accent ring over the whole box while files are dragged over it.
class FileListRing : public QWidget {
public:
    explicit FileListRing(QWidget* parent)
        : QWidget(parent)
    {
        // The ring lies over the other widgets of the box, so it must let the pointer through to
        // them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Studio::accent(), 3));
        p.setBrush(Qt::NoBrush);
        // Half the 3 px pen is taken off each side, so the stroke stays inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 12, 12);
    }
};

namespace {
// One listed file: symbol, name (shortened in the middle), extension, remove button.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(FileListBox* box, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_box(box)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, rowHeight}; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        if (option.state & QStyle::State_Selected) {
            p->fillRect(r.adjusted(4, 1, -4, -1), Studio::selected());
        }
        const QString path = index.data(Qt::UserRole).toString();
        const QFileInfo info(path);
        const int left = r.left() + 14;
        ToolIcons::paint(*p, QRect(left, r.center().y() - 7, 14, 14),
            FileListBox::rowSymbol(m_box->isImagesOnly()),
            Studio::accent());

        QFont ext = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // A font sized in pixels reports a point size of -1; the floor of 7 then applies.
        ext.setPointSizeF(std::max(7.0, option.font.pointSizeF() - 1.5));
        const QString suffix = info.suffix().toUpper();
        const int extW = QFontMetrics(ext).horizontalAdvance(suffix);
        // The row is laid out from its right end and the name gets what is left. In a 300 px row
        // with a 24 px extension, the button starts at 271, the extension at 237, and the name
        // runs from 38 for 189 px. In a very narrow row the name's width stops at 0 instead of
        // going negative.
        const QRect remove = removeRect(r);
        const QRect extRect(remove.left() - 10 - extW, r.top(), extW, r.height());

        const int nameLeft = left + 14 + 10;
        const QRect nameRect(nameLeft, r.top(), std::max(0, extRect.left() - 10 - nameLeft), r.height());
        p->setFont(option.font);
        p->setPen(option.palette.color(QPalette::Text));
        p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
            option.fontMetrics.elidedText(info.fileName(), Qt::ElideMiddle, nameRect.width()));
        p->setFont(ext);
        p->setPen(Studio::muted());
        p->drawText(extRect, Qt::AlignRight | Qt::AlignVCenter, suffix);

        p->restore();
    }

private:
    FileListBox* m_box;
};
} // namespace

// A row's cross: a button of its own over the row's end, so Tab, Space or Return and
// assistive technology reach it as well as the pointer.
class FileListRemoveButton : public QAbstractButton {
public:
    FileListRemoveButton(FileListBox* box, QWidget* parent)
        : QAbstractButton(parent)
        , m_box(box)
    {
        // Reached by Tab only: a mouse click doesn't pull the focus onto the button.
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
        // row is read at the moment of the click, since buttons are reused and renumbered as the
        // list changes.
        connect(this, &QAbstractButton::clicked, this, [this] { m_box->removeAt(row); });
    }

    // Set by syncRemoveButtons(). Until then it is -1, which removeAt() ignores.
    int row = -1;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
            update();
        return QAbstractButton::event(e);
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        // Return is handled here so that it works even where the base class reacts only to Space.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(e);
    }

    void focusInEvent(QFocusEvent* e) override
    {
        // A button whose row is scrolled out of view can still be reached with Tab, so its row is
        // brought into view.
        m_box->showRow(row);
        QAbstractButton::focusInEvent(e);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The widget is 2 px larger than the mark on each side, which leaves room for the focus
        // ring.
        const QRect mark = rect().adjusted(2, 2, -2, -2);
        const QString xmark = FrameworkSymbols::pick(QStringLiteral("xmark.circle"), QStringLiteral("xmark.circle.fill"));
        const bool hot = underMouse() || hasFocus();
        ToolIcons::paint(p, mark, xmark, hot ? palette().color(QPalette::Text) : Studio::muted());
        if (hasFocus()) {
            p.setPen(QPen(Studio::accent(), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
        }
    }

private:
    FileListBox* m_box;
};

// Holds the rows' remove buttons over the list's viewport, which clips them as it does the
// rows; only the buttons take the pointer (a mask), and the wheel still scrolls the list.
class FileListRemoveLayer : public QWidget {
public:
    FileListRemoveLayer(QAbstractScrollArea* list, QWidget* parent)
        : QWidget(parent)
        , m_list(list)
    {
    }

protected:
    // The layer is a sibling of the list, not its child, so a wheel event passed up by a button
    // would not reach the list without this.
    void wheelEvent(QWheelEvent* e) override { QCoreApplication::sendEvent(m_list->viewport(), e); }

private:
    QAbstractScrollArea* m_list;
};

// The filled state's list: rows reorder by dragging; files dragged in from outside go to the box.
class FileListView : public QListWidget {
public:
    explicit FileListView(FileListBox* box, QWidget* parent)
        : QListWidget(parent)
        , m_box(box)
    {
        setFrameShape(QFrame::NoFrame);
        setDragDropMode(QAbstractItemView::InternalMove);
        setDefaultDropAction(Qt::MoveAction);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setMouseTracking(true);
        setUniformItemSizes(true);
        setItemDelegate(new RowDelegate(box, this));
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        // These 5 px above and below the rows are the 10 px that listHeight() adds.
        setViewportMargins(0, 5, 0, 5);
    }

protected:
    // The source is null for a drag from another program and a different widget for one from
    // elsewhere in this program; both count as outside.
    bool fromOutside(const QDropEvent* e) const { return e->source() != this; }

    void dragEnterEvent(QDragEnterEvent* e) override
    {
        if (fromOutside(e))
            m_box->dragEnterEvent(e);
        else
            QListWidget::dragEnterEvent(e);
    }
    void dragMoveEvent(QDragMoveEvent* e) override
    {
        if (fromOutside(e))
            m_box->dragMoveEvent(e);
        else
            QListWidget::dragMoveEvent(e);
    }
    void dragLeaveEvent(QDragLeaveEvent* e) override
    {
        // A leave event doesn't tell where the drag came from. setTargeted() returns early when
        // the box isn't highlighted, so a row's own drag changes nothing here.
        m_box->setTargeted(false);
        QListWidget::dragLeaveEvent(e);
    }
    void dropEvent(QDropEvent* e) override
    {
        if (fromOutside(e))
            m_box->dropEvent(e);
        else
            QListWidget::dropEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if ((e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) && currentRow() >= 0) {
            // removeAt() has already rebuilt the rows, so the key isn't passed on to the base
            // class.
            m_box->removeAt(currentRow());
            return;
        }
        QListWidget::keyPressEvent(e);
    }

private:
    FileListBox* m_box;
};

FileListBox::FileListBox(bool multiple, bool imagesOnly, QWidget* parent)
    : QWidget(parent)
    , m_multiple(multiple)
    , m_imagesOnly(imagesOnly)
{
    setObjectName(QStringLiteral("FileListBox"));
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_zone = new FileListDropZone(this);
    column->addWidget(m_zone);

    auto* panel = new StudioPanel(this);
    m_panel = panel;
    auto* panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    panelColumn->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 9, 14, 9);
    header->setSpacing(10);
    header->addWidget(new MicroLabel(QStringLiteral("Source media"), panel));
    m_count = new QLabel(panel);
    header->addWidget(m_count);
    header->addStretch(1);
    m_clear = new QPushButton(QStringLiteral("Clear"), panel);
    m_addButton = new QPushButton(panel);
    for (QPushButton* b : {m_clear, m_addButton})
        b->setAttribute(Qt::WA_MacSmallSize);
    header->addWidget(m_clear);
    header->addWidget(m_addButton);
    panelColumn->addLayout(header);
    auto* divider = new QFrame(panel);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    panelColumn->addWidget(divider);
    m_list = new FileListView(this, panel);
    panelColumn->addWidget(m_list);
    // Created after the list and with the same parent, so it is stacked above the list.
    m_removeLayer = new FileListRemoveLayer(m_list, panel);
    // Installed once the layer exists, because a resize or move leads straight to
    // placeRemoveButtons(), which uses it.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &FileListBox::placeRemoveButtons);
    column->addWidget(panel);

    m_noticeLabel = new QLabel(this);
    m_noticeLabel->setWordWrap(true);
    // Notices contain file names, which must not be read as markup.
    m_noticeLabel->setTextFormat(Qt::PlainText);
    m_noticeLabel->hide();
    column->addWidget(m_noticeLabel);

    m_ring = new FileListRing(this);
    m_ring->hide();

    connect(m_clear, &QPushButton::clicked, this, &FileListBox::clear);
    connect(m_addButton, &QPushButton::clicked, this, &FileListBox::pick);
    auto* open = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
    open->setContext(Qt::WindowShortcut);
    connect(open, &QShortcut::activated, this, &FileListBox::pick);
    // Two lists in one window share the shortcut: the first one shown takes it.
    connect(open, &QShortcut::activatedAmbiguously, this, [this] {
        for (FileListBox* box : window()->findChildren<FileListBox*>())
            if (box->isVisible()) {
                if (box == this)
                    pick();
                return;
            }
    });
    connect(m_list->model(), &QAbstractItemModel::rowsMoved, this, [this] {
        // The view has moved its items; the list follows, rows are redrawn after the drop.
        syncFromRows();
    });

    // The palettes hold fixed colours, so they are filled again when the appearance changes. The
    // list's base is transparent to let the panel show through.
    Studio::onAppearanceChange(this, [this, divider] {
        QPalette pal = m_count->palette();
        pal.setColor(QPalette::WindowText, Studio::muted());
        m_count->setPalette(pal);
        QPalette dp = divider->palette();
        dp.setColor(QPalette::Window, Studio::line());
        divider->setPalette(dp);
        QPalette np = m_noticeLabel->palette();
        np.setColor(QPalette::WindowText, Studio::error());
        m_noticeLabel->setPalette(np);
        QPalette lp = m_list->palette();
        lp.setColor(QPalette::Base, Qt::transparent);
        m_list->setPalette(lp);
    });
    // Comes last because it uses the widgets created above.
    refreshState();
}

QString FileListBox::rowSymbol(bool imagesOnly)
{
    return imagesOnly ? QStringLiteral("photo") : QStringLiteral("doc");
}

namespace {
// Whether the type the extension names is of this media kind ("image/", "audio/").
bool extensionNames(const QString& path, QLatin1String kind)
{
    static const QMimeDatabase db;
    // Only the name is matched; the contents aren't read. "shot.png" gives image/png and passes
    // for "image/", while a name without a known extension gives the default type and is turned
    // down below.
    const QMimeType type = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return false;
    if (type.name().startsWith(kind))
        return true;
    // A type can be derived from one of this kind without carrying the prefix in its own name, so
    // its ancestors are checked too.
    for (const QString& parent : type.allAncestors())
        if (parent.startsWith(kind))
            return true;
    return false;
}
} // namespace

bool FileListBox::isImagePath(const QString& path)
{
    return extensionNames(path, QLatin1String("image/"));
}

bool FileListBox::isAudioPath(const QString& path)
{
    return extensionNames(path, QLatin1String("audio/"));
}

QStringList FileListBox::pathsFromMime(const QMimeData* mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    // Links that aren't local files are skipped: a mixed drag still yields its local part, and a
    // drag of web links alone yields an empty list, which the drag handlers ignore.
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    return paths;
}

// Replaces the whole list; an identical one is ignored and emits nothing. The rows are rebuilt
// before refreshState(), because placing the remove buttons needs one item per file. The signal
// goes out last, when files, rows and buttons agree and a listener can read them.
void FileListBox::change(const QStringList& files)
{
    if (files == m_files)
        return;
    // A remove button pressed from the keyboard hands the focus on to the row that takes
    // its place, or to the drop zone when the list is empty.
    qsizetype focusedRow = -1;
    for (qsizetype row = 0; row < m_removeButtons.size(); ++row)
        if (m_removeButtons[row]->hasFocus())
            focusedRow = row;
    m_files = files;
    rebuildRows();
    refreshState();
    if (focusedRow >= 0) {
        // With three rows and the focus on button 2, removing that row leaves two buttons, so
        // min(2, 1) picks button 1. Removing row 0 keeps index 0, which now stands for the file
        // that moved up.
        QWidget* next = m_removeButtons.isEmpty() ? static_cast<QWidget*>(m_zone)
                                                  : m_removeButtons[std::min(focusedRow, m_removeButtons.size() - 1)];
        next->setFocus(Qt::TabFocusReason);
    }
    Q_EMIT filesChanged();
}

// Takes the list as given: unlike add(), it doesn't filter, clean paths or touch the notice.
void FileListBox::setFiles(const QStringList& files)
{
    change(files);
}

// Sorts the paths into kept and refused ones, explains the refusals in the notice and returns how
// many files were added. In single mode the first kept path replaces the list and the result is 1,
// even if that file was already there. Whether a file exists isn't checked.
int FileListBox::add(const QStringList& paths)
{
    QStringList kept;
    QStringList folders;
    QStringList notImages;
    QStringList sounds;
    for (const QString& raw : paths) {
        if (raw.isEmpty())
            continue;
        const QFileInfo info(raw);
        // Absolute and cleaned, so "/clips/a/../b.mov" and "/clips/b.mov" compare as equal.
        // Symbolic links aren't resolved.
        const QString path = QDir::cleanPath(info.absoluteFilePath());
        if (info.isDir()) {
            // A path with a trailing slash, such as "/media/clips/", has an empty file name, so
            // the cleaned path "/media/clips" is shown instead.
            folders.append(info.fileName().isEmpty() ? path : info.fileName());
            continue;
        }
        // Tested before the audio rule, so a sound given to an images-only list is reported as not
        // being an image.
        if (m_imagesOnly && !isImagePath(path)) {
            notImages.append(info.fileName());
            continue;
        }
        if (m_refusesAudio && isAudioPath(path)) {
            sounds.append(info.fileName());
            continue;
        }
        kept.append(path);
    }

    QStringList notes;
    if (folders.size() == 1)
        notes.append(QStringLiteral("\u201C%1\u201D is a folder. Add the files inside it instead.").arg(folders.first()));
    else if (folders.size() > 1)
        notes.append(QStringLiteral("%1 folders were not added. Add the files inside them instead.").arg(folders.size()));
    if (notImages.size() == 1)
        notes.append(QStringLiteral("\u201C%1\u201D is not an image, so it was left out.").arg(notImages.first()));
    else if (notImages.size() > 1)
        notes.append(QStringLiteral("%1 files are not images, so they were left out.").arg(notImages.size()));
    if (sounds.size() == 1)
        notes.append(
            QStringLiteral("\u201C%1\u201D is an audio file with no picture, so it was left out.").arg(sounds.first()));
    else if (sounds.size() > 1)
        notes.append(QStringLiteral("%1 audio files with no picture were left out.").arg(sounds.size()));
    // Set before the returns below: refusals are explained even when nothing was kept, and an
    // addition without refusals removes the previous notice.
    setNotice(notes.join(' '));

    if (kept.isEmpty())
        return 0;
    if (!m_multiple) {
        change({kept.first()});
        return 1;
    }
    QStringList next = m_files;
    int added = 0;
    for (const QString& path : std::as_const(kept)) {
        // With a and b listed, adding b and c appends only c and returns 1.
        if (m_files.contains(path))
            continue;
        next.append(path);
        ++added;
    }
    if (added)
        change(next);
    return added;
}

void FileListBox::clear()
{
    // Done separately, since change() returns early on an already empty list while a notice may
    // still be showing.
    setNotice({});
    change({});
}

void FileListBox::removeAt(int row)
{
    if (row < 0 || row >= m_files.size())
        return;
    QStringList next = m_files;
    next.removeAt(row);
    change(next);
}

// destination is a gap between rows, from 0 to the number of files, counted before the row is
// taken out. Moving row 0 of A, B, C, D to gap 3 first leaves B, C, D, so A goes in at 2 and the
// result is B, C, A, D. Moving row 3 to gap 1 needs no correction and gives A, D, B, C. The gaps
// on either side of the row itself change nothing.
void FileListBox::moveRow(int from, int destination)
{
    if (from < 0 || from >= m_files.size() || destination < 0 || destination > m_files.size())
        return;
    QStringList next = m_files;
    const QString moved = next.takeAt(from);
    next.insert(destination > from ? destination - 1 : destination, moved);
    change(next);
}

// Changes texts and sizes but leaves the listed files alone, even if there are several; in single
// mode the next addition replaces them.
void FileListBox::setMultiple(bool multiple)
{
    if (m_multiple == multiple)
        return;
    m_multiple = multiple;
    refreshState();
}

void FileListBox::pick()
{
    // Falls back to the Movies folder on first use and when the remembered folder no longer
    // exists.
    if (m_lastFolder.isEmpty() || !QFileInfo(m_lastFolder).isDir())
        m_lastFolder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    QString filter;
    if (m_imagesOnly) {
        QStringList globs;
        for (const QMimeType& t : QMimeDatabase().allMimeTypes())
            if (t.name().startsWith(QLatin1String("image/")))
                globs.append(t.globPatterns());
        // Different image types can share a pattern.
        globs.removeDuplicates();
        filter = "Images (" + globs.join(' ') + ")";
    }
    QStringList chosen;
    if (m_multiple)
        chosen = QFileDialog::getOpenFileNames(window(), QString(), m_lastFolder, filter);
    else if (const QString one = QFileDialog::getOpenFileName(window(), QString(), m_lastFolder, filter); !one.isEmpty())
        chosen = {one};
    // The dialog was cancelled, so the list and the notice stay as they were.
    if (chosen.isEmpty())
        return;
    m_lastFolder = QFileInfo(chosen.first()).absolutePath();
    // Picks go through the same checks as drops, whatever the dialog's filter let through.
    add(chosen);
}

bool FileListBox::isEmptyState() const
{
    return m_files.isEmpty();
}

QString FileListBox::countText() const
{
    return QString::number(m_files.size()) + " selected";
}

QString FileListBox::headlineText() const
{
    if (m_targeted)
        return QStringLiteral("Release to import");
    return m_multiple ? QStringLiteral("Drop your files here") : QStringLiteral("Drop a file here");
}

int FileListBox::listHeight() const
{
    // Grows with the list up to four rows, then the list scrolls: one file gives 38 px, four give
    // 122, and nine also give 122.
    return rowHeight * std::min<int>(int(m_files.size()), 4) + 10;
}

// Switches both signs of a drag over the box: the ring, raised above its siblings, and the drop
// zone's headline, which is read while painting and so needs a repaint.
void FileListBox::setTargeted(bool targeted)
{
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    m_ring->setVisible(targeted);
    m_ring->raise();
    m_zone->update();
}

void FileListBox::setNotice(const QString& text)
{
    m_notice = text;
    m_noticeLabel->setText(text);
    m_noticeLabel->setVisible(!text.isEmpty());
}

void FileListBox::rebuildRows()
{
    // Read before clear(), which drops the current row. Restoring it by position lets Delete be
    // pressed repeatedly. After the last row is removed, that position no longer exists and no row
    // is selected here.
    const int current = m_list->currentRow();
    m_list->clear();
    for (const QString& path : std::as_const(m_files)) {
        auto* item = new QListWidgetItem(QFileInfo(path).fileName());
        // The full path travels with the item: the delegate paints from it and syncFromRows()
        // rebuilds m_files from it.
        item->setData(Qt::UserRole, path);
        item->setToolTip(path);
        // The drop flag is left out, so a dragged row lands between other rows and not on one.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        m_list->addItem(item);
    }
    if (current >= 0 && current < m_list->count())
        m_list->setCurrentRow(current);
}

// Doesn't go through change(), which would clear and recreate the items while the view is still
// finishing its own move. An unchanged order emits nothing.
void FileListBox::syncFromRows()
{
    QStringList order;
    for (int i = 0; i < m_list->count(); ++i)
        order.append(m_list->item(i)->data(Qt::UserRole).toString());
    if (order == m_files)
        return;
    m_files = order;
    refreshState();
    Q_EMIT filesChanged();
}

// Derives what is shown from m_files and m_multiple, so it must run after either changes. The
// remove buttons come last, once the list has its new height; later layout changes reach them
// through eventFilter().
void FileListBox::refreshState()
{
    const bool empty = m_files.isEmpty();
    m_zone->setVisible(empty);
    m_panel->setVisible(!empty);
    m_zone->setFixedHeight(m_multiple ? 157 : 136);
    m_zone->setAccessibleName(m_multiple ? QStringLiteral("Choose source files") : QStringLiteral("Choose a source file"));
    m_count->setText(countText());
    m_addButton->setText(m_multiple ? QStringLiteral("Add files\u2026") : QStringLiteral("Replace\u2026"));
    m_list->setFixedHeight(listHeight());
    m_zone->update();
    syncRemoveButtons();
}

// Matches the number of buttons to the files and reuses the ones it has. Going from three files to
// two drops the last button, whichever file was removed, and the remaining two get their row and
// name again.
void FileListBox::syncRemoveButtons()
{
    while (m_removeButtons.size() > m_files.size()) {
        FileListRemoveButton* gone = m_removeButtons.takeLast();
        gone->hide();
        gone->deleteLater(); // it may be the one being pressed
    }
    while (m_removeButtons.size() < m_files.size()) {
        auto* button = new FileListRemoveButton(this, m_removeLayer);
        // A child added to a parent that is already visible stays hidden until it is shown.
        button->show();
        m_removeButtons.append(button);
    }
    QWidget* previous = m_list;
    for (qsizetype row = 0; row < m_removeButtons.size(); ++row) {
        FileListRemoveButton* button = m_removeButtons[row];
        button->row = int(row);
        button->setAccessibleName(QStringLiteral("Remove ") + QFileInfo(m_files[row]).fileName());
        // Chains Tab from the list through the buttons in row order.
        QWidget::setTabOrder(previous, button);
        previous = button;
    }
    placeRemoveButtons();
}

void FileListBox::placeRemoveButtons()
{
    QWidget* viewport = m_list->viewport();
    // The layer is given exactly the viewport's area, so row rectangles, which are in viewport
    // coordinates, fit its children without conversion.
    m_removeLayer->setGeometry(QRect(viewport->mapTo(m_panel, QPoint(0, 0)), viewport->size()));
    QRegion shown;
    for (qsizetype row = 0; row < m_removeButtons.size(); ++row) {
        // Widened from 16 to 20 px square. The button's paintEvent() takes the 2 px off again, so
        // the cross lands where the delegate left room.
        const QRect bounds = removeRect(m_list->visualItemRect(m_list->item(int(row)))).adjusted(-2, -2, 2, 2);
        m_removeButtons[row]->setGeometry(bounds);
        shown += bounds;
    }
    // Buttons of rows scrolled out of view lie outside the layer and drop out of the mask.
    shown &= m_removeLayer->rect();
    // An empty mask would be no mask: the layer would take every click meant for the rows.
    m_removeLayer->setVisible(!shown.isEmpty());
    if (!shown.isEmpty())
        m_removeLayer->setMask(shown);
}

void FileListBox::showRow(int row)
{
    // item() gives null for a row out of range, such as a button's initial -1.
    if (QListWidgetItem* item = m_list->item(row))
        m_list->scrollToItem(item);
}

bool FileListBox::eventFilter(QObject* watched, QEvent* event)
{
    // The list is watched as well as the viewport, because moving it shifts the viewport within
    // the panel. The event is only observed and still reaches its target.
    if ((watched == m_list || watched == m_list->viewport())
        && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeRemoveButtons();
    return QWidget::eventFilter(watched, event);
}

void FileListBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Covers the zone or the panel, whichever is showing, but not the notice below it.
    m_ring->setGeometry(0, 0, width(), m_zone->isVisible() ? m_zone->height() : m_panel->height());
}

void FileListBox::dragEnterEvent(QDragEnterEvent* event)
{
    if (pathsFromMime(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // Copy (or link), never move: the file manager must not take the file away.
    event->setDropAction(event->possibleActions() & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
    event->accept();
    // The zone and the panel may have changed places since the last resize, so the ring is
    // measured again before it is shown.
    m_ring->setGeometry(0, 0, width(), m_zone->isVisible() ? m_zone->height() : m_panel->height());
    setTargeted(true);
}

void FileListBox::dragMoveEvent(QDragMoveEvent* event)
{
    if (pathsFromMime(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // Each move event is answered on its own, so the check and the drop action from the entry are
    // repeated.
    event->setDropAction(event->possibleActions() & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
    event->accept();
}

void FileListBox::dragLeaveEvent(QDragLeaveEvent* event)
{
    setTargeted(false);
    event->accept();
}

void FileListBox::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight is removed here, ahead of the early
    // return.
    setTargeted(false);
    const QStringList paths = pathsFromMime(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(event->possibleActions() & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
    event->accept();
    add(paths);
}
