#pragma once
#include <QObject>
#include <QString>

class QSocketNotifier;

// One Tarvel per user session. The first launch holds a lock in the session's runtime
// folder and listens on a socket beside it; a later launch finds the lock held, asks the
// running Tarvel through the socket to come forward, and ends there. The lock goes with
// its process however that ends, so the socket a killed Tarvel left behind is simply
// taken over by the next launch. Sessions with runtime folders of their own (the tests'
// private desktops) never meet.
//
// Claiming is plain system calls, made before the QApplication exists: a launch loads no
// library for it, and a launch that hands over never starts the GUI. Main thread.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        first,      // this process is the session's Tarvel
        handedOver, // the running Tarvel has come forward: this launch ends
        unanswered, // a Tarvel holds the session but didn't answer in time
        alone,      // no private folder to meet in: runs without the rule
    };

    // $XDG_RUNTIME_DIR, else /tmp/tarvel-runtime-<uid> made private to the user; empty when
    // that is a folder others can reach.
    static QString sessionFolder();

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the session in `folder` for this process, or hands over to the Tarvel that has
    // it. Blocks while a running Tarvel hasn't answered yet (one still starting up, or one
    // quitting, after which this launch takes the session), `ceilingMs` at most. Of two
    // launches at once, one takes the session and the other hands over to it.
    Role claim(const QString& folder, int ceilingMs = 30000);
    // First only, once the application exists: later launches are answered from the event
    // loop, through reopenRequested().
    void listen();

    // The files it keeps in the folder.
    static constexpr char lockName[] = "tarvel.lock";
    static constexpr char socketName[] = "tarvel.socket";

Q_SIGNALS:
    // A later launch asked for Tarvel; it is told so, and ends, once the receivers have run.
    void reopenRequested();

private:
    void acceptCallers();
    int m_lock = -1;
    int m_server = -1;
    QSocketNotifier* m_notifier = nullptr;
};
