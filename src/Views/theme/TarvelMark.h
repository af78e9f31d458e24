#pragma once
#include <QWidget>

// The brand mark of the sidebar header. An installed app shows its icon; run from a build
// folder it shows the monogram "el" in Studio::accent on a Studio::panel tile.
class TarvelMark : public QWidget {
    Q_OBJECT
public:
    explicit TarvelMark(QWidget* parent = nullptr);
    // True when the executable runs from an installed location rather than a build folder.
    static bool isInstalled();
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
