/*
 * Keeps distinct paths, newest first: add() removes an earlier entry, prepends the path, drops the
 * oldest beyond the limit, then emits changed().
 */
#include "Engine/capture/CaptureHistory.h"

CaptureHistory& CaptureHistory::shared()
{
    static auto* history = new CaptureHistory; // lives as long as the process
    return *history;
}

void CaptureHistory::add(const QString& path)
{
    m_items.removeAll(path);
    m_items.prepend(path);
    while (m_items.size() > limit)
        m_items.removeLast();
    Q_EMIT changed();
}

void CaptureHistory::clearForTesting()
{
    m_items.clear();
    Q_EMIT changed();
}
