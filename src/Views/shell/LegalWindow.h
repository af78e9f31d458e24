#pragma once
#include <QWidget>

class LegalView;

// The single "Legal & Credits" window. showShared() opens it, or brings it forward when
// it is already open; there is never a second one.
class LegalWindow : public QWidget {
    Q_OBJECT
public:
    static LegalWindow* showShared();
    // The window if it has been made (tests).
    static LegalWindow* existing();
    LegalView* view() const { return m_view; }

private:
    LegalWindow();
    LegalView* m_view;
};
