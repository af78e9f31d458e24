#pragma once
#include "Engine/core/Tool.h"

#include <QStringList>

// The settings keys of a tool's screen that saved presets capture, as its job header
// declares them; empty for tools without settings of their own.
QStringList presetKeys(Tool tool);
