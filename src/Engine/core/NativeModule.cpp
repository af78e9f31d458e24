/*
 * Finds the modules' folder, opens a module when it is first asked for and remembers its entry
 * function by module name. Each successful lookup, first or repeated, ends in a call to that
 * function with the caller's interface version. One mutex covers all of it, so loads of different
 * modules also wait for each other.
 */
#include "Engine/core/NativeModule.h"

#include "Engine/core/ToolError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <string>

namespace NativeModule {

QString directory()
{
    const QString fromEnvironment = qEnvironmentVariable("TARVEL_MODULES_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // Beside this library, wherever the executable using it lives (the app, a test, a bench).
    Dl_info info {};
    // dladdr reports which loaded library contains this very function; the working directory is
    // used only when that fails.
    if (dladdr(reinterpret_cast<const void*>(&directory), &info) != 0 && info.dli_fname)
        return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
    return QDir::currentPath();
}

const void* load(const char* name, const char* entry, int interfaceVersion, const QString& what)
{
    using Entry = const void* (*)(int);
    static std::mutex mutex;
    static std::map<std::string, Entry> loaded;
    const std::lock_guard lock(mutex);

    const QString path = directory() + QStringLiteral("/lib") + QString::fromUtf8(name) + QStringLiteral(".so");
    const auto fail = [&](const QString& why) {
        return ToolError::message(
            QStringLiteral("Tarvel's %1 couldn't be loaded (%2). Install Tarvel again.").arg(what, why));
    };
    Entry function = nullptr;
    if (const auto found = loaded.find(name); found != loaded.end()) {
        function = found->second;
    } else {
        if (!QFileInfo(path).isFile())
            throw fail(QDir::toNativeSeparators(path) + QStringLiteral(" is missing"));
        // Kept for the life of the process: what it hands out (tables, networks) is used until the end.
        void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        // Nothing is remembered on failure, so a later call tries to open the module again.
        if (!handle)
            throw fail(QString::fromLocal8Bit(dlerror()));
        function = reinterpret_cast<Entry>(dlsym(handle, entry));
        if (!function)
            throw fail(QFileInfo(path).fileName() + QStringLiteral(" has no ") + QString::fromUtf8(entry));
        loaded.emplace(name, function);
    }
    // The version is checked on every call, since the function is remembered but its answer is
    // not. Null means that the module refuses this version.
    if (const void* table = function(interfaceVersion))
        return table;
    throw fail(QFileInfo(path).fileName() + QStringLiteral(" belongs to another version of Tarvel"));
}

} // namespace NativeModule
