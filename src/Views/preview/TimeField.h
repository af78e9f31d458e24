#pragma once
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;

// A caption and a text field showing a time code. On Return or losing focus the typed
// time goes to the commit callback, which returns the value applied; the field then
// shows that. Text that isn't a time is thrown away and the current value comes back.
class TimeField : public QWidget {
    Q_OBJECT
public:
    using Commit = std::function<double(double)>;

    TimeField(const QString& label, Commit onCommit, QWidget* parent = nullptr);
    ~TimeField() override;

    void setSeconds(double seconds); // also overwrites a half-typed entry
    double seconds() const { return m_seconds; }
    QString text() const;
    QLineEdit* editor() const { return m_edit; }
    QLabel* caption() const { return m_label; }

    // Applies the text as typed (Return does this).
    void commit();

private:
    QLabel* m_label;
    QLineEdit* m_edit;
    QObject* m_watcher = nullptr;
    Commit m_onCommit;
    double m_seconds = 0;
};
