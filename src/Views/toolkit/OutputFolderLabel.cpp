/*
 * Shows the output folder beside a folder symbol and reads the path from the settings whenever it
 * may have changed. refresh() is the single place that fills in the text; construction, a change
 * of the setting, showing the widget and keepWidth() all lead to it. Font, colours and symbol are
 * handled separately, when the appearance changes.
 */
#include "Views/toolkit/OutputFolderLabel.h"

#include "Engine/core/AppSettings.h"
#include "Engine/core/GlobalKeys.h"
#include "Engine/core/SettingsStore.h"
#include "Views/theme/Studio.h"
#include "Views/theme/ToolIcons.h"
#include "Views/toolkit/ElidedLabel.h"

#include <QDir>
#include <QHBoxLayout>

OutputFolderLabel::OutputFolderLabel(QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_label(new ElidedLabel({}, Qt::ElideMiddle, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(m_icon);
    row->addWidget(m_label, 1);
    m_label->setAutoToolTip(false);
    setToolTip(QStringLiteral("Output folder"));
    connect(&SettingsStore::shared(), &SettingsStore::changed, this, [this](const QString& key) {
        if (key == GlobalKeys::outputDirectory)
            refresh();
    });
    Studio::onAppearanceChange(this, [this] {
        // Starts from this widget's own font, not the label's, so repeated appearance changes
        // don't shrink the text further each time.
        QFont f = font();
        // Inside a settings card the font is sized in pixels (no point size).
        if (font().pointSizeF() > 0)
            f.setPointSizeF(font().pointSizeF() - 0.5);
        else
            f.setPixelSize(std::max(9, font().pixelSize() - 1));
        m_label->setFont(f);
        QPalette pal = m_label->palette();
        pal.setColor(QPalette::WindowText, Studio::muted());
        m_label->setPalette(pal);
        m_icon->setPixmap(ToolIcons::pixmap(QStringLiteral("folder"), 14, Studio::muted(), devicePixelRatioF()));
    });
    refresh();
}

QString OutputFolderLabel::text() const
{
    return m_label->fullText();
}

// The slash in the test keeps sibling folders apart: with home /home/ana, /home/ana/Videos becomes
// ~/Videos, while /home/anabel stays whole. Both paths are cleaned first, so a trailing slash
// doesn't matter.
QString OutputFolderLabel::shortPath(const QString& folder)
{
    QString path = QDir::cleanPath(folder);
    const QString home = QDir::cleanPath(QDir::homePath());
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home + '/'))
        return "~" + path.mid(home.size());
    return path;
}

void OutputFolderLabel::refresh()
{
    m_label->setFullText(shortPath(AppSettings::outputDirectory()));
    // The minimum is never more than the text needs: with 200 to keep, a 120 pixel path asks for
    // 120 and a 300 pixel path for 200. It is worked out again with each new path.
    if (m_keepWidth > 0)
        m_label->setMinimumWidth(std::min(m_label->sizeHint().width(), m_keepWidth));
}

void OutputFolderLabel::keepWidth(int pixels)
{
    m_keepWidth = pixels;
    refresh();
}

void OutputFolderLabel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}
