/*
 * Lays child tiles out in equal columns that fill the width. Column count, height and size hints
 * come from the same arithmetic, so the height reported to the parent layout matches what place()
 * draws. Adding a tile or resizing the grid places every tile again.
 */
#include "Views/toolkit/TileGrid.h"

#include <algorithm>

TileGrid::TileGrid(int minColumn, int tileHeight, int spacing, QWidget* parent)
    : QWidget(parent),
      m_minColumn(minColumn),
      m_tileHeight(tileHeight),
      m_spacing(spacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TileGrid::addTile(QWidget* tile)
{
    tile->setParent(this);
    m_tiles.append(tile);
    updateGeometry();
    place();
}

int TileGrid::columnsFor(int width) const
{
    // n columns need n - 1 gaps, so one spacing is added to the width before dividing: with
    // columns of 100 and spacing 10, 320 gives 330 / 110 = 3, and 319 gives 2.
    return std::max(1, (width + m_spacing) / (m_minColumn + m_spacing));
}

int TileGrid::heightForWidth(int width) const
{
    if (m_tiles.isEmpty())
        return 0;
    const int columns = columnsFor(width);
    // Rounds up: 7 tiles in 3 columns take 3 rows.
    const int rows = (int(m_tiles.size()) + columns - 1) / columns;
    return rows * m_tileHeight + (rows - 1) * m_spacing;
}

QSize TileGrid::sizeHint() const
{
    const int width = 4 * m_minColumn + 3 * m_spacing;
    return {width, heightForWidth(width)};
}

QSize TileGrid::minimumSizeHint() const
{
    return {m_minColumn, heightForWidth(m_minColumn)};
}

void TileGrid::resizeEvent(QResizeEvent*)
{
    place();
}

void TileGrid::place()
{
    const int columns = columnsFor(width());
    const double column = (width() - (columns - 1) * m_spacing) / double(columns);
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int row = i / columns, col = i % columns;
        // Both edges are truncated from the fractional column width, so rounding never adds up
        // along a row; neighbouring tiles may differ by a pixel.
        const int left = int(col * (column + m_spacing));
        const int right = int((col + 1) * (column + m_spacing) - m_spacing);
        m_tiles[i]->setGeometry(left, row * (m_tileHeight + m_spacing), right - left, m_tileHeight);
        m_tiles[i]->show();
    }
}
