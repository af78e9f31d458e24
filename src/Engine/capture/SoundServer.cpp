#include "Engine/capture/SoundServer.h"

#include "Engine/capture/CaptureModule.h"
#include "Engine/core/ToolError.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

namespace {
constexpr int remoteLimitMs = 1000;
} // namespace

namespace SoundServer {

bool answers()
{
    try {
        return CaptureModule::get().soundServerAnswers(remoteLimitMs);
    } catch (const ToolError&) {
        return false; // without the capture module nothing is recorded, sound or not
    }
}

void check(QObject* context, std::function<void(bool)> done)
{
    QThreadPool::globalInstance()->start([guard = QPointer<QObject>(context), done = std::move(done)] {
        const bool answer = answers();
        // The application outlives the context; the context is looked at on its own thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [guard, done, answer] {
                    if (guard)
                        done(answer);
                },
                Qt::QueuedConnection);
    });
}

} // namespace SoundServer
