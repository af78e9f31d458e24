#pragma once
#include "Views/toolkit/ChoiceTile.h"

// One of the Converter's quick format choices: symbol, title over detail, and a check
// mark while chosen, on a rounded tile that takes the accent colour when selected.
class FormatTile : public ChoiceTile {
    Q_OBJECT
public:
    FormatTile(const QString& presetID, const QString& title, const QString& detail, const QString& symbol,
               QWidget* parent = nullptr);

    QString presetID() const { return m_presetID; }
    QString detail() const { return m_detail; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_presetID;
    QString m_detail;
    QString m_symbol;
};
