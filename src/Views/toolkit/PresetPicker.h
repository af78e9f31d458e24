#pragma once
#include <QComboBox>

class SettingsStore;

// A pop-up of output formats bound live to a setting that stores the format's id. The
// entries are read again each time the picker is shown, so formats whose encoder the
// ffmpeg in use lacks are left out; a stored id that isn't offered shows no entry.
class PresetPicker : public QComboBox {
    Q_OBJECT
public:
    enum class Rows { all, audio }; // all: a "Video" and an "Audio" section

    PresetPicker(Rows rows, SettingsStore& settings, const QString& key, const QString& fallback,
                 QWidget* parent = nullptr);
    // The ids offered, in order.
    QStringList offeredIDs() const;
    // Reads the format lists again.
    void rebuild();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void select();
    Rows m_rows;
    SettingsStore& m_settings;
    QString m_key;
    QString m_fallback;
};
