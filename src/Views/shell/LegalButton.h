#pragma once
#include <QPushButton>

// A plain button that opens the "Legal & Credits" window (or brings it forward).
class LegalButton : public QPushButton {
    Q_OBJECT
public:
    explicit LegalButton(const QString& title, QWidget* parent = nullptr);
};
