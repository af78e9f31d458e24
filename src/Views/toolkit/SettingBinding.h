#pragma once
#include <QString>
#include <QVariant>
#include <functional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QWidget;
class QDoubleSpinBox;
class QLineEdit;
class QObject;
class QSlider;
class QSpinBox;
class SettingsStore;

// Binds a control to one settings key, live: the control shows the stored value, or the
// built-in default while the key has no value (the default is never written on its own);
// a change by the user writes the key; any later change of the key (another control, a
// preset being applied, the key being removed) redraws the control. Setting the control
// from code inside these helpers never writes the key. Bindings end with the control.
//
// Give the control its items and range before binding it: a range set afterwards that
// moves the value is taken for a change and written.
namespace SettingBinding {

// The choice a picker shows for `key`: the index in `values` of the stored value, read as
// the fallback's type (a value of another type reads as the default), or -1 for none. A
// stored text that names no choice reads as the default, as named choices do everywhere;
// a number that matches no choice reaches the jobs as stored, so no choice is shown.
int choiceIndex(const QVariantList& values, const SettingsStore& store, const QString& key, const QVariant& fallback);

// Calls `refresh` now and whenever `key` changes, while `context` lives.
void follow(QObject* context, SettingsStore& store, const QString& key, std::function<void()> refresh);
// The same for several keys (refresh once per change).
void follow(QObject* context, SettingsStore& store, const QStringList& keys, std::function<void()> refresh);

// Check boxes, switches, radio buttons: a Boolean.
void bindCheckBox(QAbstractButton* box, SettingsStore& store, const QString& key, bool fallback);
// The hardware-encoding switch every encoding screen shows, bound to the one shared setting.
void bindHardwareSwitch(QAbstractButton* box, SettingsStore& store);
// A new check box (drawn as a switch inside a ControlPanel) bound to `key`; `name` is its
// accessible name, as the row beside it carries the visible title.
QCheckBox* makeSwitch(QWidget* parent, SettingsStore& store, const QString& key, bool fallback, const QString& name);
// The same for the shared hardware-encoding setting.
QCheckBox* makeHardwareSwitch(QWidget* parent, SettingsStore& store, const QString& name);

// A combo box whose item texts are the stored values (named choices stored by title).
// A stored text that names no item shows the default.
void bindComboText(QComboBox* combo, SettingsStore& store, const QString& key, const QString& fallback);

// A combo box whose item data are the stored values (ids, numbers); the data's type is
// what gets stored (an int item stays an integer, a QString item stays text).
// A stored value that matches no item is shown as choiceIndex() says.
void bindComboData(QComboBox* combo, SettingsStore& store, const QString& key, const QVariant& fallback);

// A slider over a number range: the slider runs 0..steps and maps onto min..max.
// Stored as a number (double). Values outside the range are shown clamped.
void bindSlider(QSlider* slider, SettingsStore& store, const QString& key, double fallback,
    double min, double max, int steps = 1000);

// Integer spin box: stored as an integer.
void bindSpinBox(QSpinBox* spin, SettingsStore& store, const QString& key, qint64 fallback);
// Number spin box: stored as a number.
void bindDoubleSpinBox(QDoubleSpinBox* spin, SettingsStore& store, const QString& key, double fallback);

// Text field: written as the user types (not on programmatic changes).
void bindLineEdit(QLineEdit* edit, SettingsStore& store, const QString& key, const QString& fallback);

} // namespace SettingBinding
