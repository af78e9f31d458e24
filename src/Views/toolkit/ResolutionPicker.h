#pragma once
#include "Views/toolkit/ControlRow.h"

class QComboBox;
class SettingsStore;

// The "Max resolution" row: "Keep original" (0) or 2160p … 360p, bound live to an
// integer setting. A stored height that isn't in the list shows no chosen entry.
class ResolutionPicker : public ControlRow {
    Q_OBJECT
public:
    ResolutionPicker(SettingsStore& settings, const QString& key, QWidget* parent = nullptr);
    QComboBox* combo() const { return m_combo; }

    // 2160, 1440, 1080, 720, 480, 360.
    static QList<int> heights();

private:
    QComboBox* m_combo;
};
