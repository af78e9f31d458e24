#include "Views/preview/TimeField.h"

#include "Engine/core/TimeCode.h"
#include "Views/theme/Studio.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace {
// Restores the shown value when focus leaves, whether or not the text was edited.
class FocusWatcher : public QObject {
public:
    FocusWatcher(TimeField* field) : QObject(field), m_field(field) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Leaving the field applies what was typed; a window losing activation is not
        // leaving it, and a field showing its value has nothing to apply.
        if (event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason
                && m_field->text() != TimeCode::format(m_field->seconds()))
                m_field->commit();
        }
        return false;
    }

private:
    TimeField* m_field;
};
} // namespace

TimeField::TimeField(const QString& label, Commit onCommit, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(label, this))
    , m_edit(new QLineEdit(this))
    , m_onCommit(std::move(onCommit))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    row->addWidget(m_edit, 0, Qt::AlignVCenter);
    m_edit->setFixedWidth(104);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(m_edit->font().pointSizeF());
    m_edit->setFont(mono);
    m_edit->setText(TimeCode::format(m_seconds));
    Studio::keepTextColour(m_label, &Studio::muted);
    connect(m_edit, &QLineEdit::returnPressed, this, &TimeField::commit);
    m_watcher = new FocusWatcher(this);
    m_edit->installEventFilter(m_watcher);
}

TimeField::~TimeField()
{
    // The editor loses focus while it is destroyed; that must not reach the owner.
    m_edit->removeEventFilter(m_watcher);
    m_edit->disconnect(this);
    m_onCommit = nullptr;
}

void TimeField::setSeconds(double seconds)
{
    m_seconds = seconds;
    m_edit->setText(TimeCode::format(seconds));
}

QString TimeField::text() const
{
    return m_edit->text();
}

void TimeField::commit()
{
    const std::optional<double> typed = TimeCode::parse(m_edit->text());
    const double applied = typed && m_onCommit ? m_onCommit(*typed) : m_seconds;
    m_edit->setText(TimeCode::format(applied));
}
