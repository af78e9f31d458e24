#pragma once

class QAbstractScrollArea;

// Thin, rounded scroll bars without arrows for the window's own scroll areas (sidebar,
// detail column), recoloured with the appearance.
namespace SlimScrollBars {
void apply(QAbstractScrollArea* area);
} // namespace SlimScrollBars
