#pragma once
#include <QVariant>
#include <QWidget>
#include <utility>

class QAbstractButton;
class QButtonGroup;
class SettingsStore;

// A row of joined segments, one per named choice, bound live to a text setting that
// stores the chosen segment's text. A stored text that names no segment shows the default;
// a stored number that matches none shows no segment (SettingBinding::choiceIndex).
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    SegmentedPicker(const QStringList& choices, SettingsStore& settings, const QString& key, const QString& fallback,
                    QWidget* parent = nullptr);
    // Segments whose labels differ from the stored values ("Black" stores false). Values
    // are compared by the fallback's type (Boolean, integer, number or text).
    using Choice = std::pair<QString, QVariant>;
    SegmentedPicker(const QList<Choice>& choices, SettingsStore& settings, const QString& key, const QVariant& fallback,
                    QWidget* parent = nullptr);
    // Unbound: the owner listens to picked() and sets the chosen segment itself (-1: none).
    explicit SegmentedPicker(const QStringList& choices, QWidget* parent = nullptr);
    QList<QAbstractButton*> buttons() const;
    int currentIndex() const;
    void setCurrentIndex(int index);

Q_SIGNALS:
    void picked(int index);

private:
    void addSegment(const QString& label);
    QButtonGroup* m_group;
};
