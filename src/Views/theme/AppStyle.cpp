/*
 * Wraps a factory style in a proxy that replaces the toolbar extension icons and passes other icon
 * requests on.
 */
#include "Views/theme/AppStyle.h"

#include "Views/theme/Studio.h"
#include "Views/theme/ToolIcons.h"

#include <QApplication>
#include <QStyleFactory>

AppStyle::AppStyle(QStyle* base, const QString& name)
    : QProxyStyle(base),
      m_name(name)
{ }

bool AppStyle::use(const QString& name)
{
    QStyle* base = QStyleFactory::create(name);
    if (!base)
        return false;
    // The application owns the wrapper, and the wrapper owns the base style. The base's own name
    // is kept so that baseName() can return it for a later use().
    QApplication::setStyle(new AppStyle(base, base->name()));
    return true;
}

QString AppStyle::baseName()
{
    QStyle* style = QApplication::style();
    // A style that use() didn't install answers with its own name.
    if (const auto* ours = qobject_cast<const AppStyle*>(style))
        return ours->m_name;
    return style ? style->name() : QString();
}

QIcon AppStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    if (icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton)
        return ToolIcons::icon(QStringLiteral("chevron.down"), Studio::muted(), 16);
    return QProxyStyle::standardIcon(icon, option, widget);
}
