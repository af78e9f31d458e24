#pragma once
#include <QList>
#include <QWidget>

// Tiles in as many equal columns as fit, each at least `minColumn` wide, filling the row;
// the grid's height follows its width.
class TileGrid : public QWidget {
    Q_OBJECT
public:
    TileGrid(int minColumn, int tileHeight, int spacing, QWidget* parent = nullptr);

    // The grid takes the tile over; tiles keep the order they were added in.
    void addTile(QWidget* tile);
    QList<QWidget*> tiles() const { return m_tiles; }
    int columnsFor(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    int m_minColumn;
    int m_tileHeight;
    int m_spacing;
    QList<QWidget*> m_tiles;
};
