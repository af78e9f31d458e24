#include "Engine/capture/PulseClient.h"

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/rtclock.h>
#include <pulse/timeval.h>

namespace PulseClient {

bool serverAnswers(int limitMs)
{
    // A main loop of this call's own, run on the calling thread: libpulse starts no thread.
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return false;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Tarvel");
    bool answered = false;
    if (context) {
        bool late = false;
        pa_time_event* limit = pa_context_rttime_new(
            context, pa_rtclock_now() + pa_usec_t(limitMs) * PA_USEC_PER_MSEC,
            [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* flag) { *static_cast<bool*>(flag) = true; },
            &late);
        // No server given: libpulse's own list. No autospawn: asking must not start one.
        if (limit && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            for (;;) {
                const pa_context_state_t state = pa_context_get_state(context);
                if (state == PA_CONTEXT_READY) {
                    answered = true;
                    break;
                }
                if (!PA_CONTEXT_IS_GOOD(state) || late || pa_mainloop_iterate(loop, 1, nullptr) < 0)
                    break;
            }
            pa_context_disconnect(context);
        }
        if (limit)
            pa_mainloop_get_api(loop)->time_free(limit);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return answered;
}

} // namespace PulseClient
