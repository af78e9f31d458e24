#pragma once
#include <QString>

class QLabel;
class QWidget;

// The caption-sized note in the secondary colour that some screens put above their action.
namespace SectionNote {
QLabel* make(const QString& text, QWidget* parent);
}
