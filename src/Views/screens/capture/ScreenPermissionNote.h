#pragma once
#include "Views/theme/StudioPanel.h"

#include <functional>

class QLabel;
class QPushButton;

// The notice a capture page shows while the screen can't be captured (no X11 display):
// what is wrong and "Check Again", which reports the fresh outcome to `onRequest`.
class ScreenPermissionNote : public StudioPanel {
    Q_OBJECT
public:
    explicit ScreenPermissionNote(std::function<void(bool)> onRequest, QWidget* parent = nullptr);
    QPushButton* checkAgainButton() const { return m_check; }
    QString explanation() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::function<void(bool)> m_onRequest;
    QLabel* m_icon;
    QLabel* m_text;
    QPushButton* m_check;
};
