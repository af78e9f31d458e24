#pragma once
#include "Engine/core/Tool.h"

class QWidget;
struct ScreenContext;

// Builds a tool's screen from scratch (the main window does this on every switch).
namespace ScreenFactory {
QWidget* make(Tool tool, const ScreenContext& context);
} // namespace ScreenFactory
