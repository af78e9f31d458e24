/*
 * Registers the tarvel resources once, through a global function because Q_INIT_RESOURCE must not
 * be used inside a namespace.
 */
#include "Views/shell/AppResources.h"

#include <QtGlobal>

static void initTarvelResources()
{
    Q_INIT_RESOURCE(tarvel);
}

void AppResources::ensureLoaded()
{
    static const bool loaded = [] {
        initTarvelResources();
        return true;
    }();
    (void)loaded;
}
