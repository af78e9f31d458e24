#pragma once
#include "Engine/core/Tool.h"

#include <QWidget>

// Stands in for a tool screen that this build doesn't have yet: the tool's title and a
// one-line note, nothing else.
class PlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderScreen(Tool tool, QWidget* parent = nullptr);
    Tool tool() const { return m_tool; }
    static QString noteText();

private:
    Tool m_tool;
};
