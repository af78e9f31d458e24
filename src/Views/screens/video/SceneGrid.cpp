/*
 * Lays the scene cards out row by row in equal columns. Both setCards and a resize work out the
 * column count with columnsFor and pass it to arrange, which places the cards again; a resize does
 * so only when the count changes, since the layout stretches the cards by itself in between.
 */
#include "Views/screens/video/SceneGrid.h"

#include "Views/screens/video/SceneCard.h"

#include <QGridLayout>
#include <QResizeEvent>

#include <algorithm>

namespace {
constexpr int minimumColumn = 180;
constexpr int spacing = 12;
} // namespace

SceneGrid::SceneGrid(QWidget* parent)
    : QWidget(parent),
      m_grid(new QGridLayout(this))
{
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(spacing);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

int SceneGrid::columnsFor(int width)
{
    // n columns need n * 180 + (n - 1) * 12 pixels, so adding one gap to the width makes the
    // division exact: 564 gives 576 / 192 = 3, while 563 gives 2. A very narrow grid still gets
    // one column, which also keeps arrange from dividing by zero.
    return std::max(1, (width + spacing) / (minimumColumn + spacing));
}

void SceneGrid::setCards(const QList<SceneCard*>& cards)
{
    for (SceneCard* card : std::as_const(m_cards)) {
        m_grid->removeWidget(card);
        // Deferred, so a card is not destroyed in the middle of its own event.
        card->deleteLater();
    }
    m_cards = cards;
    for (SceneCard* card : cards)
        card->setParent(this);
    arrange(columnsFor(width()));
    // setParent leaves a widget hidden, so each card needs an explicit show.
    for (SceneCard* card : cards)
        card->show();
}

void SceneGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int columns = columnsFor(event->size().width());
    if (columns != m_columns)
        arrange(columns);
}

void SceneGrid::arrange(int columns)
{
    m_columns = columns;
    for (SceneCard* card : std::as_const(m_cards))
        m_grid->removeWidget(card);
    // QGridLayout never reduces its column count, so columns left from a wider layout would keep
    // their stretch and take up space.
    for (int c = 0; c < m_grid->columnCount(); ++c)
        m_grid->setColumnStretch(c, 0);
    // With 3 columns, card 7 goes to row 2, column 1, counting from 0.
    for (qsizetype i = 0; i < m_cards.size(); ++i)
        m_grid->addWidget(m_cards[i], int(i / columns), int(i % columns), Qt::AlignTop);
    // Equal columns, also in a last row that isn't full.
    for (int c = 0; c < columns; ++c)
        m_grid->setColumnStretch(c, 1);
    m_grid->setRowStretch(m_grid->rowCount(), 0);
}
