#pragma once
#include <QLabel>

// A one-line label that shortens its text with an ellipsis (in the middle by default)
// to the width it is given, and shows the whole text as its tooltip when shortened.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, Qt::TextElideMode mode = Qt::ElideMiddle, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return m_full; }
    // The text as currently shown.
    QString shownText() const { return text(); }
    // Whether the whole text becomes the tooltip when shortened (default true).
    void setAutoToolTip(bool on) { m_autoTip = on; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refit();
    QString m_full;
    Qt::TextElideMode m_mode;
    bool m_autoTip = true;
};
