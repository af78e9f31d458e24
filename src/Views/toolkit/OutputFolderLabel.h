#pragma once
#include <QWidget>

class ElidedLabel;
class QLabel;

// The folder symbol and the output folder's path (home written as "~"), muted, shortened
// in the middle; follows a change of the folder in Settings.
class OutputFolderLabel : public QWidget {
    Q_OBJECT
public:
    explicit OutputFolderLabel(QWidget* parent = nullptr);
    // The path as shown.
    QString text() const;
    // Beside text that takes all the room it can, the path keeps up to this many pixels.
    void keepWidth(int pixels);
    // A folder path with the home folder written as "~".
    static QString shortPath(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    QLabel* m_icon;
    ElidedLabel* m_label;
    int m_keepWidth = 0;
};
