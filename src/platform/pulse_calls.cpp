/*
 * Supplies pulse_calls(), which fills the table of PulseAudio calls on demand.
 */
#include "platform/pulse_calls.h"

namespace tarvik {

TARVIK_LIBRARY_OPEN(PulseCalls, pulse_calls, "libpulse.so.0", TARVIK_PULSE_CALLS)

}  // namespace tarvik
