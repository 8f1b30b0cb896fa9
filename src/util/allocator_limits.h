// The C library allocator's two thresholds, fixed for the whole program:
// blocks of 16 MiB and more (a decoded track) are mapped of their own and
// unmapped when freed, and an arena keeps up to 16 MiB free at its top before
// it hands memory back.
//
//   int main(...) { tarvik::fix_allocator_thresholds(); ... }
//
// Left to itself the allocator starts at 128 KiB for both and raises them as
// blocks are freed (up to 32 and 64 MiB): a fresh process then gives back its
// heap after each big piece of work and faults it in again the next time (a
// playlist read paid eight times its time so in a fresh process), while a
// long-running one ends up keeping freed blocks of up to 32 MiB in its arenas
// for good. Fixed, both behave as a warm process does (a settings read's
// token list of a few MiB comes from the heap, not from fresh pages each
// time), with a bound on what an arena keeps. Call it first, before other threads start.
#pragma once

namespace tarvik {

void fix_allocator_thresholds() noexcept;

}  // namespace tarvik
