// The processor's state after code that used 256-bit vector registers and
// did not clear their upper halves (vzeroupper) on leaving. In that state
// every older, non-VEX SSE instruction (all of our code is built for them)
// waits on those upper halves: conversions and copies run two to three times
// slower, on the thread that is in it, until something clears it. Loading
// some of the window's libraries leaves the main thread so.
//
//   clear_vector_upper_state();          // where the program's code begins
//   if (vector_upper_state_dirty()) ...  // benchmarks: say the state they ran in
#pragma once

namespace tarvik {

// Clears the upper halves on this thread; nothing where there is no AVX.
void clear_vector_upper_state() noexcept;
// Whether this thread is in that state (false where the processor cannot tell).
bool vector_upper_state_dirty() noexcept;
// Whether the processor tells it.
bool vector_upper_state_known() noexcept;

}  // namespace tarvik
