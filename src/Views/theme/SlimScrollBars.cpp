/*
 * Builds one style sheet from Studio colours and sets it on both scroll bars of an area. It goes
 * through Studio::onAppearanceChange, so the sheet is built once now and again with fresh colours
 * on a flip between light and dark.
 */
#include "Views/theme/SlimScrollBars.h"

#include "Views/theme/Studio.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

void SlimScrollBars::apply(QAbstractScrollArea* area)
{
    Studio::onAppearanceChange(area, [area] {
        QColor handle = Studio::muted();
        handle.setAlphaF(0.45f);
        QColor hover = Studio::muted();
        hover.setAlphaF(0.7f);
        // HexArgb carries the alpha into the sheet; a plain name() would drop it and make both
        // handles opaque.
        const QString css = QStringLiteral(
            "QScrollBar:vertical { width: 10px; background: transparent; margin: 2px 2px 2px 0; }"
            "QScrollBar:horizontal { height: 10px; background: transparent; margin: 0 2px 2px 2px; }"
            "QScrollBar::handle { background: %1; border-radius: 3px; }"
            "QScrollBar::handle:hover { background: %2; }"
            "QScrollBar::handle:vertical { min-height: 30px; }"
            "QScrollBar::handle:horizontal { min-width: 30px; }"
            "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
            "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
                                .arg(handle.name(QColor::HexArgb), hover.name(QColor::HexArgb));
        area->verticalScrollBar()->setStyleSheet(css);
        area->horizontalScrollBar()->setStyleSheet(css);
    });
}
