#include "Views/toolkit/FFmpegBanner.h"
#include "Engine/core/GlobalKeys.h"

#include "BuildInfo.h"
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
    column->addWidget(headline);
    column->addWidget(message);
    row->addLayout(column, 1);

    auto* again = new QPushButton(QStringLiteral("Check Again"), this);
    row->addWidget(again, 0, Qt::AlignVCenter);
    connect(again, &QPushButton::clicked, this, &FFmpegBanner::reevaluate);

    Studio::keepTextColour(message, &Studio::muted);

    // Settings edits the custom paths; the banner follows without a restart.
    connect(&m_settings, &SettingsStore::changed, this, [this](const QString& key) {
        if (key == GlobalKeys::ffmpegPath || key == GlobalKeys::ffprobePath)
            reevaluate();
    });
    reevaluate();
}

void FFmpegBanner::reevaluate()
{
    // ffprobe is looked up only when ffmpeg is there.
    const bool missing = !Tools::locate(QStringLiteral("ffmpeg")) || !Tools::locate(QStringLiteral("ffprobe"));
    if (!missing)
        hide();
    else if (parentWidget() || isVisible())
        show();
    else
        setAttribute(Qt::WA_WState_ExplicitShowHide, false); // shows with the window it is put in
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
