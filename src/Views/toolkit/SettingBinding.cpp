/*
 * Ties Qt controls to keys of a SettingsStore in both directions. The bind functions use follow(),
 * which fills the control at once and again when the store reports a change of its key, and
 * connect the control's change signal to write the new value back. A shared flag, raised while a
 * stored value is put into the control, holds back that write for changes the binding made itself.
 * The lambdas keep the store by reference, so it must outlive the bound controls.
 */
#include "Views/toolkit/SettingBinding.h"
#include "Engine/core/GlobalKeys.h"

#include "Engine/core/SettingsStore.h"
#include "Engine/ffmpeg/ToolJob.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <cmath>
#include <memory>

namespace SettingBinding {

namespace {
// True while a binding puts the stored value into its control, so the control's change
// signal is not taken for the user's.
using Guard = std::shared_ptr<bool>;

// Raises the flag for one scope, so it is lowered again however the refresh ends.
struct Updating {
    explicit Updating(const Guard& g) : guard(g) { *guard = true; }
    ~Updating() { *guard = false; }
    Guard guard;
};

// The stored value as the fallback's type, the way the jobs read it.
QVariant typedValue(const SettingsStore& store, const QString& key, const QVariant& fallback)
{
    switch (fallback.typeId()) {
    case QMetaType::Bool:
        return store.boolValue(key, fallback.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
        return int(store.intValue(key, fallback.toLongLong()));
    case QMetaType::Double:
        return store.doubleValue(key, fallback.toDouble());
    default:
        return store.stringValue(key, fallback.toString());
    }
}

// Returns the first match or -1. Entries without data are skipped but still counted, so the result
// remains a row number. The text "1080" doesn't match the number 1080, nor does true match 1.
int indexOfValue(const QVariantList& values, const QVariant& value)
{
    if (!value.isValid())
        return -1;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant& d = values[i];
        if (!d.isValid())
            continue;
        // Numbers match by value whatever their width (a stored 1080 and an int item).
        const bool numeric = value.canConvert<double>() && d.canConvert<double>()
            && value.typeId() != QMetaType::QString && d.typeId() != QMetaType::QString
            && value.typeId() != QMetaType::Bool && d.typeId() != QMetaType::Bool;
        if (numeric ? value.toDouble() == d.toDouble() : (value.typeId() == d.typeId() && value == d))
            return int(i);
    }
    return -1;
}
} // namespace

// Only a text default is tried as a second choice. With "a" and "b" offered and "a" as the
// default, a stored "c" gives 0; with 1080 and 720 offered, a stored 900 gives -1.
int choiceIndex(const QVariantList& values, const SettingsStore& store, const QString& key, const QVariant& fallback)
{
    const int i = indexOfValue(values, typedValue(store, key, fallback));
    if (i >= 0 || fallback.typeId() != QMetaType::QString)
        return i;
    return indexOfValue(values, fallback);
}

// The control must be set up before this call, because the refresh runs immediately. The
// connection ends with the context object, so the refresh can't reach a deleted control.
void follow(QObject* context, SettingsStore& store, const QStringList& keys, std::function<void()> refresh)
{
    refresh();
    QObject::connect(&store, &SettingsStore::changed, context, [keys, refresh](const QString& key) {
        if (keys.contains(key))
            refresh();
    });
}

void follow(QObject* context, SettingsStore& store, const QString& key, std::function<void()> refresh)
{
    follow(context, store, QStringList{key}, std::move(refresh));
}

// toggled() also fires for setChecked(), hence the guard. Other code that toggles the box does
// write to the store.
void bindCheckBox(QAbstractButton* box, SettingsStore& store, const QString& key, bool fallback)
{
    auto guard = std::make_shared<bool>(false);
    follow(box, store, key, [box, &store, key, fallback, guard] {
        Updating u(guard);
        box->setChecked(store.boolValue(key, fallback));
    });
    QObject::connect(box, &QAbstractButton::toggled, box, [&store, key, guard](bool on) {
        if (!*guard)
            store.setValue(key, on);
    });
}

// Shares its key and default with makeHardwareSwitch(), so all such switches on one store follow
// each other.
void bindHardwareSwitch(QAbstractButton* box, SettingsStore& store)
{
    bindCheckBox(box, store, GlobalKeys::useHardwareEncoding, GlobalKeys::useHardwareEncodingDefault);
}

QCheckBox* makeSwitch(QWidget* parent, SettingsStore& store, const QString& key, bool fallback, const QString& name)
{
    auto* box = new QCheckBox(parent);
    // The box has no text of its own, so screen readers need the name set here.
    box->setAccessibleName(name);
    bindCheckBox(box, store, key, fallback);
    return box;
}

QCheckBox* makeHardwareSwitch(QWidget* parent, SettingsStore& store, const QString& name)
{
    return makeSwitch(parent, store, GlobalKeys::useHardwareEncoding, GlobalKeys::useHardwareEncodingDefault, name);
}

// The visible text is what gets stored. A stored text that isn't listed shows the fallback, or no
// entry if that is missing too; the store keeps its value either way.
void bindComboText(QComboBox* combo, SettingsStore& store, const QString& key, const QString& fallback)
{
    auto guard = std::make_shared<bool>(false);
    follow(combo, store, key, [combo, &store, key, fallback, guard] {
        Updating u(guard);
        int i = combo->findText(store.stringValue(key, fallback));
        if (i < 0)
            i = combo->findText(fallback);
        combo->setCurrentIndex(i);
    });
    // activated() is the user's choice only.
    QObject::connect(combo, &QComboBox::activated, combo, [combo, &store, key, guard](int index) {
        if (!*guard && index >= 0)
            store.setValue(key, combo->itemText(index));
    });
}

void bindComboData(QComboBox* combo, SettingsStore& store, const QString& key, const QVariant& fallback)
{
    auto guard = std::make_shared<bool>(false);
    follow(combo, store, key, [combo, &store, key, fallback, guard] {
        Updating u(guard);
        // Collected at each refresh, so entries replaced since binding are taken into account at
        // the next one.
        QVariantList values;
        for (int i = 0; i < combo->count(); ++i)
            values << combo->itemData(i);
        combo->setCurrentIndex(choiceIndex(values, store, key, fallback));
    });
    QObject::connect(combo, &QComboBox::activated, combo, [combo, &store, key, guard](int index) {
        if (!*guard && index >= 0)
            store.setValue(key, combo->itemData(index));
    });
}

// Maps the stored number onto whole positions 0..steps and back. Values outside min..max show at
// the nearer end and stay stored as they are until the slider moves.
void bindSlider(QSlider* slider, SettingsStore& store, const QString& key, double fallback,
    double min, double max, int steps)
{
    // The write-back divides by steps, so it must not be 0.
    steps = std::max(1, steps);
    slider->setRange(0, steps);
    auto guard = std::make_shared<bool>(false);
    const double span = max - min;
    follow(slider, store, key, [slider, &store, key, fallback, guard, min, span, steps] {
        Updating u(guard);
        double v = store.doubleValue(key, fallback);
        // A NaN would pass through the clamp and has no meaningful rounded position.
        if (!std::isfinite(v))
            v = fallback;
        const double t = span == 0 ? 0 : std::clamp((v - min) / span, 0.0, 1.0);
        // Rounded, not truncated: with 100 steps over 0..1, position 29 stores 0.29, but 0.29 *
        // 100 comes out just below 29 and truncation would move the slider back to 28.
        slider->setValue(int(std::lround(t * steps)));
    });
    QObject::connect(slider, &QSlider::valueChanged, slider, [&store, key, guard, min, span, steps](int pos) {
        if (!*guard)
            store.setValue(key, min + span * double(pos) / steps);
    });
}

// Set the spin box's range before binding. The refresh clamps to it, so under Qt's default of
// 0..99 a stored 1080 would show as 99.
void bindSpinBox(QSpinBox* spin, SettingsStore& store, const QString& key, qint64 fallback)
{
    auto guard = std::make_shared<bool>(false);
    follow(spin, store, key, [spin, &store, key, fallback, guard] {
        Updating u(guard);
        // Clamped while still 64-bit, because a large value could change its sign when narrowed to
        // int.
        spin->setValue(int(std::clamp<qint64>(store.intValue(key, fallback), spin->minimum(), spin->maximum())));
    });
    QObject::connect(spin, &QSpinBox::valueChanged, spin, [&store, key, guard](int v) {
        if (!*guard)
            store.setValue(key, qint64(v));
    });
}

void bindDoubleSpinBox(QDoubleSpinBox* spin, SettingsStore& store, const QString& key, double fallback)
{
    auto guard = std::make_shared<bool>(false);
    follow(spin, store, key, [spin, &store, key, fallback, guard] {
        Updating u(guard);
        double v = store.doubleValue(key, fallback);
        // The control rounds to its number of decimals. The guard keeps that out of the store: at
        // two decimals 0.333 shows as 0.33 but stays stored.
        spin->setValue(std::isfinite(v) ? v : fallback);
    });
    QObject::connect(spin, &QDoubleSpinBox::valueChanged, spin, [&store, key, guard](double v) {
        if (!*guard)
            store.setValue(key, v);
    });
}

// Stores at each keystroke, so a refresh can arrive in the middle of typing.
void bindLineEdit(QLineEdit* edit, SettingsStore& store, const QString& key, const QString& fallback)
{
    auto guard = std::make_shared<bool>(false);
    follow(edit, store, key, [edit, &store, key, fallback, guard] {
        const QString text = store.stringValue(key, fallback);
        if (edit->text() == text)
            return; // keeps the cursor where the user is typing
        Updating u(guard);
        edit->setText(text);
    });
    // textEdited() fires for the user's edits and not for setText(), unlike textChanged().
    QObject::connect(edit, &QLineEdit::textEdited, edit, [&store, key, guard](const QString& text) {
        if (!*guard)
            store.setValue(key, text);
    });
}

} // namespace SettingBinding
