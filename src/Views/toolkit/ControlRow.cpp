#include "Views/toolkit/ControlRow.h"

#include <QHBoxLayout>
#include <QLabel>

ControlRow::ControlRow(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(23);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    m_title = new QLabel(title, this);
    QFont f = m_title->font();
    f.setPixelSize(13);
    f.setWeight(QFont::Medium);
    m_title->setFont(f);
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addStretch(1);

    m_contentBox = new QWidget(this);
    m_contentBox->setMaximumWidth(330);
    m_content = new QHBoxLayout(m_contentBox);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(8);
    m_content->addStretch(1);
    row->addWidget(m_contentBox, 0, Qt::AlignVCenter); // no horizontal alignment: a wide control may fill it
    if (content)
        addWidget(content);
}

void ControlRow::addWidget(QWidget* content)
{
    const bool expanding = content->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
    m_content->addWidget(content, expanding ? 1 : 0, Qt::AlignVCenter);
    if (expanding) {
        // A wide control (a path, a field) gets the full 330 px when there is room.
        m_contentBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_content->setStretch(0, 0); // the leading spacer no longer shares the room
        static_cast<QHBoxLayout*>(layout())->setStretchFactor(m_contentBox, 1);
    }
}

QString ControlRow::title() const
{
    return m_title->text();
}
