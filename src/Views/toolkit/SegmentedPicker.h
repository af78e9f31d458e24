#pragma once
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class SettingsStore;

// A row of joined segments, one per named choice, bound live to a text setting that
// stores the chosen segment's text. A stored text that names no segment shows the default.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    SegmentedPicker(const QStringList& choices, SettingsStore& settings, const QString& key, const QString& fallback,
                    QWidget* parent = nullptr);
    // Segments labelled `labels` that store `values` (ids), pairwise.
    SegmentedPicker(const QStringList& labels, const QStringList& values, SettingsStore& settings, const QString& key,
                    const QString& fallback, QWidget* parent = nullptr);
    QList<QAbstractButton*> buttons() const;

private:
    QButtonGroup* m_group;
};
