/*
 * Builds a scrolling page of licence and credit information from constants in BuildInfo, texts in
 * the Qt resources and a licence file on disk. The static functions turn raw build settings into
 * display text or links and can be called without a view. The constructor calls them once, so a
 * finished page doesn't change afterwards. Small helpers make the labels, links, rows and titled
 * sections, each handed a parent that owns the result. The button in the footer leads to
 * showFullTexts(), which looks for the texts again at the moment of the click.
 */
#include "Views/shell/LegalView.h"

#include "BuildInfo.h"
#include "Views/shell/AppResources.h"
#include "Views/theme/SlimScrollBars.h"
#include "Views/theme/Studio.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const char* kFFmpegSite = "https://ffmpeg.org";
const char* kFFmpegLegal = "https://ffmpeg.org/legal.html";

// Plain text format keeps Qt from guessing, so a setting containing angle brackets is shown
// literally and not read as markup.
QLabel* wrapped(const QString& text, QWidget* parent, bool secondary = false, int pixelSize = 13)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    label->setFont(f);
    if (secondary)
        Studio::keepTextColour(label, &Studio::muted);
    return label;
}

// The label is rich text, so both the address and the visible text are HTML-escaped; a raw & or
// quote could otherwise break the anchor.
QLabel* link(const QString& label, const QUrl& url, QWidget* parent, int pixelSize = 11, bool monospaced = false)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::RichText);
    // Both values go into a single arg() call on purpose. An encoded address can contain sequences
    // such as %20, which a second chained arg() would take for a place marker and replace.
    l->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), label.toHtmlEscaped()));
    l->setOpenExternalLinks(true);
    l->setTextInteractionFlags(Qt::TextBrowserInteraction);
    l->setWordWrap(true);
    QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : l->font();
    f.setPixelSize(pixelSize);
    l->setFont(f);
    return l;
}

// The content widgets may arrive with another parent. Ownership moves to the box here, so they
// live exactly as long as their section.
QWidget* section(const QString& title, const QList<QWidget*>& content, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = new QLabel(title, box);
    QFont f = heading->font();
    f.setPixelSize(13);
    f.setBold(true);
    heading->setFont(f);
    column->addWidget(heading);
    for (QWidget* w : content) {
        w->setParent(box);
        column->addWidget(w);
    }
    return box;
}

// The object name and accessible name are more than decoration: componentNames() finds the rows by
// the first and reads its result from the second. The host may include a path, since it is only
// prefixed with the scheme to form the link.
QWidget* component(const QString& name, const QString& licence, const QString& host, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("component"));
    row->setAccessibleName(name);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* n = new QLabel(name, row);
    QFont f = n->font();
    f.setPixelSize(13);
    f.setWeight(QFont::Medium);
    n->setFont(f);
    QLabel* licenceLabel = wrapped(licence, row, true);
    // wrapped() turns word wrap on; a row has to stay on one line, with the stretch taking up the
    // spare width.
    licenceLabel->setWordWrap(false);
    QLabel* site = link(host, QUrl(QStringLiteral("https://") + host), row);
    site->setWordWrap(false);
    // Box layouts can't align on baselines: drop each text by the difference of the ascents.
    const QList<QLabel*> labels{n, licenceLabel, site};
    // The largest ascent sets the common baseline. With ascents of 12, 12 and 10, the top margins
    // become 0, 0 and 2, and all three texts sit on the same line.
    int ascent = 0;
    for (QLabel* label : labels)
        ascent = std::max(ascent, QFontMetrics(label->font()).ascent());
    for (QLabel* label : labels)
        label->setContentsMargins(0, ascent - QFontMetrics(label->font()).ascent(), 0, 0);
    // Top alignment is what makes the margins above work: every label has to start at the same
    // upper edge for the offsets to line up the baselines.
    h->addWidget(n, 0, Qt::AlignTop);
    h->addWidget(licenceLabel, 0, Qt::AlignTop);
    h->addStretch(1);
    h->addWidget(site, 0, Qt::AlignTop);
    return row;
}
} // namespace

// Narrows a range from both ends and copies only what is left. For " 1.0" followed by a tab, start
// stops at 1 and end at 4, giving "1.0". An empty or all-blank value ends with start equal to end
// and yields nullopt, so callers can treat "not set" and "only blanks" alike. Line breaks aren't
// trimmed.
std::optional<QString> LegalView::info(const QString& value)
{
    int start = 0;
    int end = value.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(value[start]))
        ++start;
    while (end > start && blank(value[end - 1]))
        --end;
    if (start == end)
        return std::nullopt;
    return value.mid(start, end - start);
}

// The two parts are judged separately: a blank build number drops the parentheses, while a blank
// version with build 7 gives "Development build (7)".
QString LegalView::appVersion(const QString& shortVersion, const QString& build)
{
    QString text = info(shortVersion).value_or(QStringLiteral("Development build"));
    if (const auto b = info(build))
        text += QStringLiteral(" (") + *b + QStringLiteral(")");
    return text;
}

QString LegalView::appVersion()
{
    return appVersion(QString::fromUtf8(BuildInfo::version), QString::fromUtf8(BuildInfo::buildNumber));
}

// Never returns the setting half-parsed. Strict mode rejects malformed text, but a host written
// without a scheme still parses as a valid relative path, hence the separate checks for scheme and
// host. A local file address has no host and so falls back too.
QUrl LegalView::sourceURL(const QString& setting)
{
    if (const auto text = info(setting)) {
        const QUrl url(*text, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty())
            return url;
    }
    return QUrl(QString::fromUtf8(BuildInfo::downloadSite) + QStringLiteral("/open-source"));
}

QUrl LegalView::sourceURL()
{
    return sourceURL(QString::fromUtf8(BuildInfo::ffmpegSourceURL));
}

// The tests compare the start of the tag, not any part of it: "LGPL version 3" contains "GPL
// version 3" and would match the first test in a substring search. Whatever matches none of the
// four prefixes, an empty tag included, gets the LGPL 2.1 wording.
QString LegalView::licenceName(const QString& tag)
{
    if (tag.startsWith(QLatin1String("GPL version 3")))
        return QStringLiteral("the GNU General Public License (GPL) version 3 or later");
    if (tag.startsWith(QLatin1String("GPL version 2")))
        return QStringLiteral("the GNU General Public License (GPL) version 2 or later");
    if (tag.startsWith(QLatin1String("LGPL version 3")))
        return QStringLiteral("the GNU Lesser General Public License (LGPL) version 3 or later");
    if (tag.startsWith(QLatin1String("nonfree")))
        return QStringLiteral("a non-free configuration that may not be redistributed");
    return QStringLiteral("the GNU Lesser General Public License (LGPL) version 2.1 or later");
}

// Each optional piece brings its own trailing space, so the sentence reads correctly with or
// without a version: "FFmpeg 7.1 from" or "FFmpeg from".
QString LegalView::usageStatement()
{
    QString text = QStringLiteral("Tarvel uses FFmpeg ");
    if (const auto version = info(QString::fromUtf8(BuildInfo::ffmpegVersion)))
        text += *version + QStringLiteral(" ");
    text += QStringLiteral("from ") + QString::fromLatin1(kFFmpegSite) + QStringLiteral(", licensed under ")
        + licenceName(QString::fromUtf8(BuildInfo::ffmpegLicense))
        + QStringLiteral(". It runs as separate helper programs beside Tarvel (Helpers/ffmpeg and ffprobe), "
                         "which you may replace with your own build.");
    return text;
}

// The installed location is tried first and wins over a Legal folder next to the executable. For a
// program in /usr/libexec/tarvel, the two steps up lead to /usr/share/tarvel. The application
// object must exist by then, as the search starts from its directory.
std::optional<QString> LegalView::licensesFile()
{
    const QString app = QCoreApplication::applicationDirPath();
    const QString name = QStringLiteral("Legal/Open Source Licenses.txt");
    // Installed: <prefix>/libexec/tarvel/tarvel beside <prefix>/share/tarvel/Legal.
    for (const QString& dir : {app + QStringLiteral("/../../share/tarvel/"), app + QStringLiteral("/")}) {
        const QFileInfo file(dir + name);
        // isFile() also passes over a directory of that name; cleanPath() then removes the ".."
        // parts from the result.
        if (file.isFile())
            return QDir::cleanPath(file.absoluteFilePath());
    }
    return std::nullopt;
}

// Returns an empty string when the resource can't be opened, which the constructor uses as the
// sign that no texts are built in.
QString LegalView::bundledLicensesText()
{
    AppResources::ensureLoaded();
    QFile file(QStringLiteral(":/Legal/Open Source Licenses.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

LegalView::LegalView(QWidget* parent)
    : QScrollArea(parent)
{
    AppResources::ensureLoaded();
    // The content follows the width of the viewport, so long labels wrap. That is why the
    // horizontal scroll bar can be switched off without cutting off text.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumSize(520, 520);
    SlimScrollBars::apply(this);

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    // Header
    auto* header = new QWidget(content);
    auto* hrow = new QHBoxLayout(header);
    hrow->setContentsMargins(0, 0, 0, 0);
    hrow->setSpacing(14);
    auto* icon = new QLabel(header);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/tarvel.svg")).pixmap(56, 56));
    icon->setFixedSize(56, 56);
    hrow->addWidget(icon, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    auto* appName = new QLabel(QStringLiteral("Tarvel"), header);
    QFont nf = appName->font();
    nf.setPixelSize(22);
    nf.setBold(true);
    appName->setFont(nf);
    names->addWidget(appName);
    names->addWidget(wrapped(QStringLiteral("Version ") + appVersion(), header, true));
    hrow->addLayout(names, 1);
    column->addWidget(header);

    // FFmpeg
    column->addWidget(section(QStringLiteral("FFmpeg"),
        {wrapped(usageStatement(), content),
         wrapped(QStringLiteral("FFmpeg is a trademark of Fabrice Bellard, originator of the FFmpeg project. "
                                "Tarvel is not affiliated with or endorsed by the FFmpeg project."),
             content, true)},
        content));

    // Source code
    const QUrl source = sourceURL();
    // The visible text is the readable form of the address, while link() puts the fully encoded
    // form into the anchor.
    auto* sourceLink = link(source.toString(), source, content, 12, true);
    column->addWidget(section(QStringLiteral("Source code"),
        {wrapped(QStringLiteral("The complete source code for the bundled FFmpeg, including the libraries built into it "
                                "and the exact build script and settings, is available free of charge:"),
             content),
         sourceLink},
        content));

    // Components built into FFmpeg (those of the distribution's build that shape its licence).
    column->addWidget(section(QStringLiteral("Components built into FFmpeg"),
        {component(componentName(QStringLiteral("LAME"), QString::fromUtf8(BuildInfo::lameVersion)), QStringLiteral("GNU LGPL 2.0 or later"), QStringLiteral("lame.sourceforge.io"), content),
         component(componentName(QStringLiteral("Opus"), QString::fromUtf8(BuildInfo::opusVersion)), QStringLiteral("BSD 3-clause"), QStringLiteral("opus-codec.org"), content),
         component(componentName(QStringLiteral("FreeType"), QString::fromUtf8(BuildInfo::freetypeVersion)), QStringLiteral("FreeType License"), QStringLiteral("freetype.org"), content),
         component(componentName(QStringLiteral("x264"), QString::fromUtf8(BuildInfo::x264Version)), QStringLiteral("GNU GPL 2 or later"), QStringLiteral("www.videolan.org"), content),
         component(componentName(QStringLiteral("x265"), QString::fromUtf8(BuildInfo::x265Version)), QStringLiteral("GNU GPL 2 or later"), QStringLiteral("www.x265.org"), content),
         wrapped(QStringLiteral("Portions of this software are copyright \u00A9 The FreeType Project (https://freetype.org). "
                                "All rights reserved."),
             content, true, 11)},
        content));

    // Other open-source software
    column->addWidget(section(QStringLiteral("Other open-source software"),
        {component(componentName(QStringLiteral("Qt"), QString::fromLatin1(qVersion())), QStringLiteral("GNU LGPL 3"), QStringLiteral("www.qt.io"), content),
         component(componentName(QStringLiteral("libheif"), QString::fromUtf8(BuildInfo::heifVersion)), QStringLiteral("GNU LGPL 3"), QStringLiteral("github.com/strukturag/libheif"), content),
         component(componentName(QStringLiteral("Exiv2"), QString::fromUtf8(BuildInfo::exiv2Version)), QStringLiteral("GNU GPL 2 or later"), QStringLiteral("exiv2.org"), content),
         component(QStringLiteral("MediaPipe models"), QStringLiteral("Apache 2.0"),
                   QStringLiteral("github.com/google/mediapipe"), content),
         component(QStringLiteral("ISNet model (DIS)"), QStringLiteral("MIT"), QStringLiteral("github.com/xuebinqin/DIS"), content)},
        content));

    // Footer
    auto* footer = new QWidget(content);
    auto* frow = new QHBoxLayout(footer);
    frow->setContentsMargins(0, 0, 0, 0);
    // The button is made only if there is something to show. Otherwise m_fullTexts stays null, and
    // so does the result of fullTextsButton().
    if (licensesFile() || !bundledLicensesText().isEmpty()) {
        m_fullTexts = new QPushButton(QStringLiteral("View Full License Texts"), footer);
        connect(m_fullTexts, &QPushButton::clicked, this, &LegalView::showFullTexts);
        frow->addWidget(m_fullTexts, 0, Qt::AlignVCenter);
    } else {
        frow->addWidget(wrapped(QStringLiteral("Full license texts are included in release builds."), footer, true, 11));
    }
    frow->addStretch(1);
    const QUrl legal(QString::fromLatin1(kFFmpegLegal));
    // Removing the scheme leaves the two slashes in front of the host; mid(2) cuts them from the
    // visible text.
    frow->addWidget(link(legal.toString(QUrl::RemoveScheme).mid(2), legal, footer), 0, Qt::AlignVCenter);
    column->addWidget(footer);
    column->addStretch(1);

    // Comes last, once the content has its complete layout. The scroll area takes ownership of the
    // widget.
    setWidget(content);
}

// Prefers the file on disk and hands it to the desktop's own viewer. The search is repeated here,
// so a file removed since the page was built leads to the built-in texts instead.
void LegalView::showFullTexts()
{
    if (const auto file = licensesFile()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(*file));
        return;
    }
    // No copy on disk (run from the build folder): show the texts carried inside the app.
    auto* dialog = new QDialog(window());
    // The dialog isn't modal and no pointer to it is kept: it deletes itself on closing, or goes
    // with the parent window. Every call that gets here opens another one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Open Source Licenses"));
    auto* layout = new QVBoxLayout(dialog);
    auto* text = new QPlainTextEdit(dialog);
    text->setReadOnly(true);
    text->setPlainText(bundledLicensesText());
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    text->setFont(f);
    layout->addWidget(text);
    dialog->resize(640, 560);
    dialog->show();
}

// Unlike info(), this trims line breaks as well: "Opus" with "1.3.1" and a trailing newline gives
// "Opus 1.3.1", and a blank version gives plain "Opus".
QString LegalView::componentName(const QString& name, const QString& version)
{
    const QString v = version.trimmed();
    return v.isEmpty() ? name : name + QLatin1Char(' ') + v;
}

// Reads the list from a real, never shown view, so it can't drift from what the page displays.
// This creates widgets and therefore needs a running QApplication and the GUI thread.
QStringList LegalView::componentNames()
{
    LegalView view;
    QStringList names;
    // The rows lie several levels below the view, which the recursive search covers. They die with
    // the view on return; only the copied names leave.
    for (QWidget* row : view.findChildren<QWidget*>(QStringLiteral("component")))
        names << row->accessibleName();
    return names;
}
