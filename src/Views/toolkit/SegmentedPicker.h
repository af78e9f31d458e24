#pragma once
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class SettingsStore;

#include <QVariant>
#include <utility>

// A row of joined segments, one per named choice, bound live to a text setting that
// stores the chosen segment's text. A stored text that names no segment shows the default.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    SegmentedPicker(const QStringList& choices, SettingsStore& settings, const QString& key, const QString& fallback,
                    QWidget* parent = nullptr);
    // Segments whose stored value differs from their label (raw values, numbers): each
    // choice is (label, value); a number is stored as a number and matched by value.
    using Choice = std::pair<QString, QVariant>;
    SegmentedPicker(const QList<Choice>& choices, SettingsStore& settings, const QString& key, const QVariant& fallback,
                    QWidget* parent = nullptr);
    QList<QAbstractButton*> buttons() const;

private:
    QButtonGroup* m_group;
};
