#pragma once
#include <QLabel>

// The small upper-case caption of sections and cards: 10 px semibold monospaced,
// letter-spaced, in Studio::muted.
class MicroLabel : public QLabel {
    Q_OBJECT
public:
    explicit MicroLabel(const QString& text, QWidget* parent = nullptr);
    void setCaption(const QString& text);
};
