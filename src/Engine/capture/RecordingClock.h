#pragma once
#include <chrono>
#include <optional>

// The recorder's clock: seconds since the file's first picture. Until the file tells when
// that was, ffmpeg's reports estimate it, and an earlier estimate replaces a later one;
// once the file tells, the clock is exact. Main thread.
class RecordingClock {
public:
    using Clock = std::chrono::steady_clock;

    // Runs from an estimate of the first picture (never later than now).
    void start(Clock::time_point firstPicture);
    // A closer estimate: taken when earlier, while running and not yet exact.
    void tighten(Clock::time_point firstPicture);
    // The file's first picture was this long ago: the clock is exact from here on.
    void settle(std::chrono::microseconds sinceFirstPicture);
    bool running() const { return m_running; }
    bool settled() const { return m_settled; }
    // Holds the clock where it is (a stop, or the recording's end).
    void freeze();
    // Seconds since the first picture while running; where it stopped otherwise.
    double elapsed() const;

private:
    Clock::time_point m_firstPicture;
    bool m_running = false;
    bool m_settled = false;
    double m_frozen = 0;
};
