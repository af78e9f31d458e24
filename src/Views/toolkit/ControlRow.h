#pragma once
#include <QWidget>

class QHBoxLayout;
class QLabel;

// One labelled line of a ControlPanel: the title (13 px medium) at the leading edge, the
// control(s) at the trailing edge, at most 330 px wide; at least 23 px high.
class ControlRow : public QWidget {
    Q_OBJECT
public:
    explicit ControlRow(const QString& title, QWidget* content = nullptr, QWidget* parent = nullptr);

    // Adds another control after the ones already in the row.
    void addWidget(QWidget* content);
    QHBoxLayout* contentLayout() const { return m_content; }
    QString title() const;
    QLabel* titleLabel() const { return m_title; }

private:
    QLabel* m_title;
    QWidget* m_contentBox;
    QHBoxLayout* m_content;
};
