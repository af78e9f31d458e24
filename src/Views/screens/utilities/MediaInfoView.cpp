/*
 * Shows what a media file contains. A change in the file list starts a probe in the background,
 * whose outcome lands in either m_info or m_error; refresh() then derives the spinner, error line,
 * summary grid and report from those two and m_loading. A generation counter ties each outcome to
 * the file that asked for it. The static text helpers work on a probe result alone, without any
 * widget, and rows() puts their pieces together for the grid.
 */
#include "Views/screens/utilities/MediaInfoView.h"

#include "Engine/core/Background.h"
#include "Engine/ffmpeg/Probe.h"
#include "Engine/core/TimeCode.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/theme/SlimScrollBars.h"
#include "Views/theme/Studio.h"
#include "Views/theme/StudioPanel.h"
#include "Views/toolkit/ToolPage.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Drops the zeros after the decimal point, and the point itself if nothing follows it: "29.50"
// becomes "29.5" and "30.00" becomes "30". Text without a point is left alone, or "120" would
// shrink to "12".
QString trimmedNumber(QString text, QChar decimal)
{
    if (text.contains(decimal)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(decimal))
            text.chop(1);
    }
    return text;
}
} // namespace

// Divides the two halves of the fraction and rounds to two decimals before trimming, so "25/1"
// goes through "25.00" to "25".
std::optional<QString> MediaInfoView::frameRate(const QString& fraction)
{
    QList<double> numbers;
    for (const QString& piece : fraction.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const double value = piece.toDouble(&ok);
        if (ok)
            numbers.append(value);
    }
    // A "0/0" stops here instead of being divided. Writing the test as a negation also turns away
    // NaN, which fails every comparison.
    if (numbers.size() != 2 || !(numbers[1] > 0))
        return std::nullopt;
    QLocale locale;
    // Without this, a rate of a thousand or more would get a thousands separator.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return trimmedNumber(locale.toString(numbers[0] / numbers[1], 'f', 2), locale.decimalPoint().at(0));
}

// Units are decimal, in steps of 1000, and larger units get more decimals: 12345 gives "12 KB",
// 3400000 gives "3.4 MB" and 2000000000 goes from "2.00" to "2 GB".
QString MediaInfoView::byteCount(qint64 bytes)
{
    QLocale locale;
    auto number = [&locale](double value, int decimals) {
        return trimmedNumber(locale.toString(value, 'f', decimals), locale.decimalPoint().at(0));
    };
    // The singular needs its own case; zero falls through to "0 bytes".
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return locale.toString(bytes) + QStringLiteral(" bytes");
    if (bytes < 1000 * 1000)
        return number(bytes / 1e3, 0) + QStringLiteral(" KB");
    if (bytes < 1000LL * 1000 * 1000)
        return number(bytes / 1e6, 1) + QStringLiteral(" MB");
    // The LL makes the product 64-bit. It reaches 10^12, which a 32-bit int can't hold.
    if (bytes < 1000LL * 1000 * 1000 * 1000)
        return number(bytes / 1e9, 2) + QStringLiteral(" GB");
    return number(bytes / 1e12, 2) + QStringLiteral(" TB");
}

QString MediaInfoView::pictureSize(const ProbeResult& info)
{
    // Without a displayed size the text is empty, and the stored width and height below are never
    // dereferenced.
    const auto shown = info.displayedSize();
    if (!shown)
        return {};
    const auto size
        = [](QSize s) { return QString::number(s.width()) + QStringLiteral("\u00D7") + QString::number(s.height()); };
    QString text = size(*shown);
    // A phone clip is stored on its side and turned when shown: give both.
    if (const int turn = info.turnDegrees())
        text += QStringLiteral(" (rotated ") + QString::number(turn) + QStringLiteral("\u00B0, stored ")
            + size(QSize(*info.width, *info.height)) + QStringLiteral(")");
    return text;
}

// Codec names whose usual spelling isn't plain capitals, or which differ from the format's name,
// come from the table. The rest are upper-cased, so "gif" gives "GIF image".
QString MediaInfoView::pictureFormat(const ProbeResult& info)
{
    static const QHash<QString, QString> names {
        {QStringLiteral("mjpeg"), QStringLiteral("JPEG")},     {QStringLiteral("png"), QStringLiteral("PNG")},
        {QStringLiteral("webp"), QStringLiteral("WebP")},      {QStringLiteral("jpeg2000"), QStringLiteral("JPEG 2000")},
        {QStringLiteral("jpegls"), QStringLiteral("JPEG-LS")}, {QStringLiteral("exr"), QStringLiteral("OpenEXR")},
    };
    const QString codec = info.videoCodec.value_or(QString());
    return names.value(codec, codec.toUpper()) + QStringLiteral(" image");
}

// Joins the known parts with middle dots and leaves out the missing ones: "h264" at 1920 by 1080
// and "25/1" reads "H264 · 1920×1080 · 25 fps".
QString MediaInfoView::videoSummary(const ProbeResult& info)
{
    QString text = info.videoCodec.value_or(QString()).toUpper();
    if (info.width && info.height)
        text += QStringLiteral(" \u00B7 ") + pictureSize(info);
    if (info.frameRate) {
        // A rate that can't be worked out is left off, separator included.
        if (const auto fps = frameRate(*info.frameRate))
            text += QStringLiteral(" \u00B7 ") + *fps + QStringLiteral(" fps");
    }
    return text;
}

// Built like the video line: "aac" with 2 channels at "48000" reads "AAC · 2 ch · 48000 Hz". The
// sample rate is already text and is shown as it came.
QString MediaInfoView::audioSummary(const ProbeResult& info)
{
    QString text = info.audioCodec.value_or(QString()).toUpper();
    if (info.audioChannels)
        text += QStringLiteral(" \u00B7 ") + QString::number(*info.audioChannels) + QStringLiteral(" ch");
    if (info.sampleRate)
        text += QStringLiteral(" \u00B7 ") + *info.sampleRate + QStringLiteral(" Hz");
    return text;
}

// Adds a row only for what the probe found, in the order the grid shows them. Still pictures
// return early with their own shorter list.
QList<QPair<QString, QString>> MediaInfoView::rows(const ProbeResult& info)
{
    QList<QPair<QString, QString>> list;
    // A photo's "duration", bit rate and frame rate are the image reader's defaults.
    if (info.stillPicture) {
        list.append({QStringLiteral("Format"), pictureFormat(info)});
        if (info.sizeBytes)
            list.append({QStringLiteral("Size"), byteCount(*info.sizeBytes)});
        if (info.width && info.height)
            list.append({QStringLiteral("Picture"), pictureSize(info)});
        return list;
    }
    if (info.formatName)
        list.append({QStringLiteral("Container"), *info.formatName});
    if (info.duration)
        list.append({QStringLiteral("Duration"), TimeCode::format(*info.duration)});
    if (info.sizeBytes)
        list.append({QStringLiteral("Size"), byteCount(*info.sizeBytes)});
    // Bits per second become kilobits, so 128000 shows as "128 kbps".
    if (info.bitRate)
        list.append({QStringLiteral("Bitrate"), QString::number(*info.bitRate / 1000) + QStringLiteral(" kbps")});
    if (info.videoCodec)
        list.append({QStringLiteral("Video"), videoSummary(info)});
    if (info.audioCodec)
        list.append({QStringLiteral("Audio"), audioSummary(info)});
    return list;
}

MediaInfoView::MediaInfoView(SettingsStore& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new ToolPage(Tool::info,
        QStringLiteral("See what's inside a file: codecs, resolution, bitrate and the full ffprobe report."), settings, this);
    outer->addWidget(m_page);

    m_files = new FileListBox(false, false, m_page);
    m_page->addWidget(m_files);

    m_spinner = new QProgressBar(m_page);
    // An empty range makes the bar a busy indicator, as a probe reports no progress.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setMaximumWidth(160);
    m_spinner->setFixedHeight(6);
    m_page->addWidget(m_spinner);

    m_errorLabel = new QLabel(m_page);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_page->addWidget(m_errorLabel);

    m_summary = new StudioPanel(m_page);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_grid = new QGridLayout(m_summary);
    m_grid->setContentsMargins(14, 14, 14, 14);
    m_grid->setHorizontalSpacing(24);
    m_grid->setVerticalSpacing(6);
    m_grid->setColumnStretch(1, 1);
    m_page->addWidget(m_summary);

    // The report, behind a disclosure that starts collapsed.
    m_reportBox = new QWidget(m_page);
    auto* reportColumn = new QVBoxLayout(m_reportBox);
    reportColumn->setContentsMargins(0, 0, 0, 0);
    reportColumn->setSpacing(8);
    m_reportToggle = new QToolButton(m_reportBox);
    m_reportToggle->setText(QStringLiteral("Full ffprobe report"));
    m_reportToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_reportToggle->setArrowType(Qt::RightArrow);
    m_reportToggle->setAutoRaise(true);
    reportColumn->addWidget(m_reportToggle, 0, Qt::AlignLeft);
    m_reportBody = new QWidget(m_reportBox);
    auto* body = new QVBoxLayout(m_reportBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(8);
    m_report = new QPlainTextEdit(m_reportBody);
    m_report->setReadOnly(true);
    m_report->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_report->setFixedHeight(260);
    SlimScrollBars::apply(m_report);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    m_report->setFont(mono);
    m_report->document()->setDocumentMargin(8);
    body->addWidget(m_report);
    auto* copyRow = new QHBoxLayout;
    copyRow->addStretch(1);
    m_copy = new QPushButton(QStringLiteral("Copy Report"), m_reportBody);
    connect(m_copy, &QPushButton::clicked, this, &MediaInfoView::copyReport);
    copyRow->addWidget(m_copy);
    body->addLayout(copyRow);
    reportColumn->addWidget(m_reportBody);
    // Matches the right-pointing arrow set above; from here on setReportExpanded() changes both
    // together.
    m_reportBody->hide();
    connect(m_reportToggle, &QToolButton::clicked, this, [this] { setReportExpanded(m_reportBody->isHidden()); });
    m_page->addWidget(m_reportBox);

    // The summary labels get their muted colour when they are created, so a theme change has to
    // rebuild them through refresh(). That call touches nearly every widget above, hence its place
    // after them.
    Studio::onAppearanceChange(m_errorLabel, [this] {
        QPalette p = m_errorLabel->palette();
        p.setColor(QPalette::WindowText, Studio::error());
        m_errorLabel->setPalette(p);
        refresh();
    });
    connect(m_files, &FileListBox::filesChanged, this, &MediaInfoView::startProbe);
    refresh();
}

// Runs on every change of the file list. It clears the old outcome first, so that m_info and
// m_error are never both set and nothing stale shows during the new probe.
void MediaInfoView::startProbe()
{
    // A new key: whatever the previous probe brings back is for a file no longer shown.
    const quint64 generation = ++m_generation;
    m_info.reset();
    m_error.reset();
    setReportExpanded(false); // a new result shows its report collapsed, like the first one
    const QStringList files = m_files->files();
    // The counter has already moved on, so a probe still running for a removed file is ignored
    // when it ends. This path does not emit probeFinished().
    if (files.isEmpty()) {
        m_loading = false; // nothing is probing any more
        refresh();
        return;
    }
    // Set and shown before the work starts, so the spinner is up while the probe runs.
    m_loading = true;
    refresh();
    // Copied into the worker's lambda, which therefore never touches the view from another thread.
    const QString path = files.first();
    Background::run(
        this, [path] { return Probe::examine(path); }, // a subtitle or data file is shown too
        [this, generation](Background::Outcome<ProbeResult> outcome) {
            // If file A starts as generation 1 and file B as 2, A's outcome finds 1 != 2 and
            // leaves. It must not clear m_loading either, since that now belongs to B.
            if (generation != m_generation)
                return;
            if (outcome.ok())
                m_info = std::move(*outcome.value);
            else
                m_error = outcome.errorText();
            m_loading = false;
            // Comes before the signal, so listeners find the widgets already up to date.
            refresh();
            Q_EMIT probeFinished();
        });
}

// Brings every widget in line with m_loading, m_error and m_info. It can be called at any time,
// since it rebuilds the grid from nothing.
void MediaInfoView::refresh()
{
    m_spinner->setVisible(m_loading);
    m_errorLabel->setVisible(!m_loading && m_error.has_value());
    m_errorLabel->setText(errorText());
    // What ffprobe said about a file it couldn't read stays in the report area.
    const QString said = m_error ? m_error->section(QStringLiteral("\n\n"), 1) : QString();
    const bool showInfo = !m_loading && !m_error && m_info;
    m_summary->setVisible(showInfo);
    // After a failure the report area appears only if there is text beyond the first blank line of
    // the error.
    m_reportBox->setVisible(showInfo || (!m_loading && !said.isEmpty()));

    // takeAt() hands over the layout item, and deleting that does not delete its widget, so both
    // go. Otherwise old labels would stay on the panel beneath the new ones.
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // While loading, m_error is unset and the text is empty, so this also wipes the previous
    // file's report.
    if (!showInfo) {
        if (m_report->toPlainText() != said)
            m_report->setPlainText(said);
        return;
    }
    int row = 0;
    for (const auto& [label, value] : rows(*m_info)) {
        auto* name = new QLabel(label, m_summary);
        QPalette p = name->palette();
        p.setColor(QPalette::WindowText, Studio::muted());
        name->setPalette(p);
        auto* text = new QLabel(value, m_summary);
        // Values come from the file, and automatic format detection could take something like
        // "<b>" for markup.
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setObjectName(QStringLiteral("value-") + label);
        m_grid->addWidget(name, row, 0, Qt::AlignLeft | Qt::AlignTop);
        m_grid->addWidget(text, row, 1, Qt::AlignLeft | Qt::AlignTop);
        ++row;
    }
    // Setting the text again would lose the scroll position and selection, so a mere theme change
    // leaves an equal report alone.
    if (m_report->toPlainText() != m_info->prettyJSON)
        m_report->setPlainText(m_info->prettyJSON);
}

// Uses the same condition as refresh(), so the list is empty whenever the summary is hidden.
QList<QPair<QString, QString>> MediaInfoView::summaryRows() const
{
    if (!m_info || m_loading || m_error)
        return {};
    return rows(*m_info);
}

// The error text holds a sentence, a blank line and then any details. This takes the first part;
// refresh() puts the rest in the report.
QString MediaInfoView::errorText() const
{
    return m_error.value_or(QString()).section(QStringLiteral("\n\n"), 0, 0);
}

bool MediaInfoView::isReportExpanded() const
{
    // Asks for the explicit hidden flag. isVisible() would also be false while the page itself is
    // off screen.
    return !m_reportBody->isHidden();
}

void MediaInfoView::setReportExpanded(bool expanded)
{
    m_reportToggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_reportBody->setVisible(expanded);
}

void MediaInfoView::copyReport()
{
    // With no result, the view may still hold ffprobe's words about a failed file, so those are
    // copied. Empty text leaves the clipboard as it was.
    const QString report = m_info ? m_info->prettyJSON : m_report->toPlainText();
    if (report.isEmpty())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(report);
}
