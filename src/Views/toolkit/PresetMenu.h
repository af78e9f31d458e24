#pragma once
#include "Engine/core/Tool.h"

#include <QToolButton>
#include <QVariantMap>

class PresetStore;
class QMenu;

// The header's presets menu: apply a saved preset of this tool, save the current
// settings under a name, delete a preset, or put the tool back to its defaults.
// Its face reads "Presets", or the name of the preset it last applied or saved.
// A reset can be taken back ("Undo Reset to Defaults") until the next preset action.
// Arrow keys stop on every item, greyed ones included, so the same keys always reach the
// same place whether or not the tool has saved presets.
class PresetMenu : public QToolButton {
    Q_OBJECT
public:
    PresetMenu(Tool tool, PresetStore& store, QWidget* parent = nullptr);

    Tool tool() const { return m_tool; }
    QString current() const { return m_current; }
    QString labelText() const;

    // The menu's actions, as the items do them.
    void applyPreset(const QString& name);
    // Trims the name; an empty result saves nothing (returns false).
    bool saveCurrent(const QString& name);
    void deletePreset(const QString& name);
    void resetToDefaults();
    // Puts back the settings the last reset removed; false when there is nothing to undo.
    bool undoReset();
    bool canUndoReset() const { return !m_beforeReset.isEmpty(); }
    // Opens the "Save Preset" dialog, pre-filled with the current name.
    void askToSave();
    // The dialog's message for this tool.
    QString saveMessage() const;
    // What the warning said when the settings file couldn't be written (empty otherwise).
    QString lastFailure() const { return m_lastFailure; }

    // The menu as it would open now (rebuilt from the store).
    QMenu* presetsMenu() const { return m_menu; }
    void rebuildMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshFace();
    void reportSaveFailure(const QString& what);

    Tool m_tool;
    PresetStore& m_store;
    QString m_current;
    QString m_lastFailure;
    QMenu* m_menu = nullptr;
    QVariantMap m_beforeReset; // the keys as they were before the last reset
    QString m_currentBeforeReset;
};
