/*
 * Keeps one time point for the first picture and derives the seconds from it, so a correction
 * shifts the whole reading at once, until a freeze puts a stored number in its place.
 */
#include "Engine/capture/RecordingClock.h"

#include <algorithm>

void RecordingClock::start(Clock::time_point firstPicture)
{
    m_firstPicture = std::min(firstPicture, Clock::now());
    m_running = true;
    m_settled = false;
}

void RecordingClock::tighten(Clock::time_point firstPicture)
{
    if (m_running && !m_settled)
        m_firstPicture = std::min(m_firstPicture, firstPicture);
}

void RecordingClock::settle(std::chrono::microseconds sinceFirstPicture)
{
    if (!m_running)
        return;
    m_firstPicture = Clock::now() - sinceFirstPicture;
    m_settled = true;
}

void RecordingClock::freeze()
{
    if (!m_running)
        return;
    // Must come before m_running is cleared: after that, elapsed() only returns the old m_frozen.
    m_frozen = elapsed();
    m_running = false;
}

double RecordingClock::elapsed() const
{
    if (!m_running)
        return m_frozen;
    return std::chrono::duration<double>(Clock::now() - m_firstPicture).count();
}
