#pragma once
#include <QWidget>

class QGridLayout;
class SceneCard;

// The scene cards in as many columns as fit (each at least 180 px wide, sharing the
// width), 12 px apart; the height follows the number of rows.
class SceneGrid : public QWidget {
    Q_OBJECT
public:
    explicit SceneGrid(QWidget* parent = nullptr);

    // Replaces the cards (the grid takes them over).
    void setCards(const QList<SceneCard*>& cards);
    QList<SceneCard*> cards() const { return m_cards; }
    int columnCount() const { return m_columns; }

    static int columnsFor(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(int columns);

    QGridLayout* m_grid;
    QList<SceneCard*> m_cards;
    int m_columns = 0;
};
