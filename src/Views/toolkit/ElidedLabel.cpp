/*
 * Keeps the full text apart from the text on display and works out the latter again when the text,
 * width or font changes. refit() does the shortening; the size hints come from the font and the
 * full text, so shortening doesn't alter them.
 */
#include "Views/toolkit/ElidedLabel.h"

#include <QEvent>

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent)
    , m_mode(mode)
{
    // Plain text keeps markup characters in a name from being interpreted.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text)
{
    m_full = text;
    refit();
    // The size hint depends on the full text, which can change while the shown text stays the
    // same.
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, fontMetrics().height()};
}

QSize ElidedLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_full) + 2, fontMetrics().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refit();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        refit();
}

void ElidedLabel::refit()
{
    const QString shown = fontMetrics().elidedText(m_full, m_mode, std::max(0, width()));
    if (shown != text())
        setText(shown);
    if (m_autoTip)
        setToolTip(shown == m_full ? QString() : m_full);
}
