#pragma once
#include "Engine/analysis/DetectedScene.h"

#include <QAbstractButton>
#include <QImage>

class QTimer;

// One tile of the scene grid: the scene's picture (a spinner until it arrives) with a
// check mark, "Scene N", and its start and length. The whole tile is one button; a click
// (clicked()) asks the screen to toggle the scene, which then calls setSelected.
class SceneCard : public QAbstractButton {
    Q_OBJECT
public:
    explicit SceneCard(const DetectedScene& scene, QWidget* parent = nullptr);

    const DetectedScene& scene() const { return m_scene; }
    void setImage(const QImage& image);
    bool hasImage() const { return !m_image.isNull(); }
    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }

    // "00:01:05.25 · 3.4 s"
    static QString detailText(const DetectedScene& scene);
    // "Scene 3, 3 seconds"
    static QString accessibleText(const DetectedScene& scene);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshSpinner();

    DetectedScene m_scene;
    QImage m_image;
    QTimer* m_spin;
    int m_angle = 0;
};
