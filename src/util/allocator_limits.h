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
// time), with a bound on what an arena keeps. It also holds the allocator to
// two arenas: left alone it makes one for each new thread that allocates (up
// to eight a processor; a show ran with 19), and each grows to its own peak
// and keeps it. The engine's render passes and the device callbacks allocate
// nothing, so they never wait on an arena's lock. Call it first, before other
// threads start.
#pragma once

namespace tarvik {

void fix_allocator_thresholds() noexcept;

// Hands the pages the allocator's arenas hold free back to the system (the
// arenas keep their address space; a page used again faults in afresh).
// Every thread that allocates has an arena of its own (the decoding and
// loading threads of each track, the senders), and what an arena frees
// inside its heap stays resident: over a long show each of them grows to
// its own peak and stays there. Call it now and then, about once a minute,
// from a thread that may wait: it takes each arena's lock in turn and makes
// a system call per free run of pages. Never from the engine's thread or a
// device callback.
//
//   timer.callOnTimeout(tarvik::return_free_heap_memory); timer.start(60s);
void return_free_heap_memory() noexcept;

// How often the program calls return_free_heap_memory.
inline constexpr int kHeapReturnIntervalSeconds = 60;

}  // namespace tarvik
