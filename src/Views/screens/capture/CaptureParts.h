#pragma once
#include <QVariant>
#include <QWidget>

class QComboBox;
class QLabel;
class QVBoxLayout;
class SegmentedPicker;
class SettingsStore;

// Pieces both capture pages use.
namespace CaptureParts {

// The small red disc beside a running recording's clock.
class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent = nullptr);
protected:
    void paintEvent(QPaintEvent* event) override;
};

// A red message with the warning symbol, wrapping as far as it needs.
struct ErrorLine {
    QWidget* line;
    QLabel* icon;
    QLabel* text;
};
ErrorLine errorLine(QWidget* parent);

// Segments bound to a typed setting (numbers, Booleans).
SegmentedPicker* valuePicker(const QStringList& labels, const QVariantList& values, SettingsStore& settings,
                             const QString& key, const QVariant& fallback, QWidget* parent);
// "None", "3 seconds", "5 seconds", "10 seconds", stored as whole seconds.
QComboBox* secondsPicker(SettingsStore& settings, const QString& key, int fallback, QWidget* parent);
// "3 seconds".
QString secondsLabel(int seconds);

// One row per file: the symbol, the name (shortened in the middle), "Open" and
// "Show in Folder". Replaces the rows already in `rows`.
void fillFileRows(QVBoxLayout* rows, const QStringList& files, const QString& symbol);

} // namespace CaptureParts
