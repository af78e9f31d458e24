/*
 * Shows a warning strip while a needed program can't be located, worded by whether the built-in
 * copy or a path from Settings is to blame. reevaluate() holds the logic: it runs at the end of
 * construction, when either path setting changes and on a press of the check button. It updates
 * text, clear button and visibility first and emits warningChanged() last.
 */
#include "Views/toolkit/FFmpegBanner.h"
#include "Engine/core/GlobalKeys.h"

#include "BuildInfo.h"
#include "Engine/core/Blanks.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/process/Tools.h"
#include "Views/theme/FrameworkSymbols.h"
#include "Views/theme/Studio.h"
#include "Views/theme/ToolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

QString FFmpegBanner::messageText()
{
    return QStringLiteral("Video and audio tools need it. ")
        + "Tarvel's built-in FFmpeg is missing or damaged. Please reinstall Tarvel from "
        + QString::fromUtf8(BuildInfo::downloadSite) + "." + " Image tools work without it.";
}

QString FFmpegBanner::customMessageText(const QString& program, const QString& path)
{
    return QStringLiteral("Video and audio tools need it. The ") + program + " program set in Settings wasn't found at "
        + path + ". Clear the setting to use Tarvel's built-in FFmpeg, or choose another program in Settings.";
}

QString FFmpegBanner::shownText() const
{
    // The label holds a message even while nothing is missing, so the flag decides, not the
    // label's text.
    return m_warning ? m_message->text() : QString();
}

FFmpegBanner::FFmpegBanner(SettingsStore& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("FFmpegBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(FrameworkSymbols::mark(FrameworkSymbols::Mark::alertTriangle, 18, Studio::warning(), devicePixelRatioF()));
    row->addWidget(symbol, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* headline = new QLabel(QStringLiteral("FFmpeg not found"), this);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    auto* message = new QLabel(messageText(), this);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message = message;
    column->addWidget(headline);
    column->addWidget(message);
    row->addLayout(column, 1);

    m_clear = new QPushButton(QStringLiteral("Clear Setting"), this);
    m_clear->setToolTip(QStringLiteral("Forget the program set in Settings and use the built-in FFmpeg"));
    row->addWidget(m_clear, 0, Qt::AlignVCenter);
    // Nothing is refreshed here directly: the store's changed signal leads back to reevaluate().
    // That relies on the store given to the constructor reporting changes made through shared().
    connect(m_clear, &QPushButton::clicked, this, [this] {
        if (!m_brokenKey.isEmpty())
            SettingsStore::shared().remove(m_brokenKey); // where Tools::locate reads it; the change re-evaluates
    });

    auto* again = new QPushButton(QStringLiteral("Check Again"), this);
    row->addWidget(again, 0, Qt::AlignVCenter);
    connect(again, &QPushButton::clicked, this, &FFmpegBanner::reevaluate);

    Studio::keepTextColour(message, &Studio::muted);

    // Settings edits the custom paths; the banner follows without a restart.
    connect(&m_settings, &SettingsStore::changed, this, [this](const QString& key) {
        if (key == GlobalKeys::ffmpegPath || key == GlobalKeys::ffprobePath)
            reevaluate();
    });
    // Must come after the labels and the button are created, since reevaluate() uses them. No
    // outside listener can be connected yet, so an owner has to read isWarning() once after
    // construction.
    reevaluate();
}

void FFmpegBanner::reevaluate()
{
    // ffprobe is looked up only when ffmpeg is there.
    QString program;
    // Example: ffmpeg is found, ffprobe isn't, and its setting is "/opt/ff/ffprobe". program
    // becomes "ffprobe", key the ffprobe setting and custom that path, so the custom message and
    // the clear button appear.
    if (!Tools::locate(QStringLiteral("ffmpeg")))
        program = QStringLiteral("ffmpeg");
    else if (!Tools::locate(QStringLiteral("ffprobe")))
        program = QStringLiteral("ffprobe");
    const bool missing = !program.isEmpty();
    // A program set in Settings is never replaced by the built-in one: blame the setting.
    const QString key = program == QLatin1String("ffmpeg") ? GlobalKeys::ffmpegPath : GlobalKeys::ffprobePath;
    // A value that is empty after trimming counts as not set and gives the built-in message. With
    // nothing missing, custom stays empty and the key picked above is not used.
    const QString custom = missing ? Blanks::trimmed(SettingsStore::shared().stringValue(key)) : QString();
    m_brokenKey = custom.isEmpty() ? QString() : key;
    m_message->setText(custom.isEmpty() ? messageText() : customMessageText(program, custom));
    m_clear->setVisible(!custom.isEmpty());
    // Without a parent, show() would open the strip as a window of its own. Clearing the flag
    // removes the mark an earlier hide() left, which would otherwise keep the strip hidden once it
    // is put into a window.
    if (!missing)
        hide();
    else if (parentWidget() || isVisible())
        show();
    else
        setAttribute(Qt::WA_WState_ExplicitShowHide, false); // shows with the window it is put in
    // Only a flip is announced. Going from a missing ffmpeg to a missing ffprobe changes the text
    // but emits nothing.
    if (missing != m_warning) {
        m_warning = missing;
        Q_EMIT warningChanged(missing);
    }
}

void FFmpegBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QColor yellow = Studio::warning();
    yellow.setAlphaF(0.12f);
    p.fillRect(rect(), yellow);
}
