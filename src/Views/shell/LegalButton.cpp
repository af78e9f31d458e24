/*
 * Shows the title with its ampersands doubled, keeps the unescaped title for accessibility, and
 * opens the shared legal window on a click.
 */
#include "Views/shell/LegalButton.h"

#include "Views/shell/LegalWindow.h"

LegalButton::LegalButton(const QString& title, QWidget* parent)
    : QPushButton(parent)
{
    setText(QString(title).replace(QLatin1Char('&'), QLatin1String("&&"))); // "&" is shown, not a mnemonic
    setAccessibleName(title);
    connect(this, &QPushButton::clicked, this, [] { LegalWindow::showShared(); });
}
