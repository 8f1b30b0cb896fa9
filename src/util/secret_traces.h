// What handling a secret leaves outside the secret's own pages
// (util/secret_text.h): the vector registers a copy or an encoding went
// through, and the stack below the code that handled it, where whatever ran
// saved them. The loader's resolver, binding a library function on its first
// call, saves every vector register there; so do signal frames and a
// library's own spills. Wiping both after each use holds whichever library
// ran and whether or not its functions were bound before: nothing has to be
// bound at start, and the program needs no restart to bind it.
//
//   Result<SecretText> decode(...) {
//     const SecretTraceWipe wipe;   // on every return, after the locals
//     ...
//   }
//
// The wipe covers the calling thread: call it on the thread that handled the
// secret, in the frame that made the calls (or one above it).
#pragma once

namespace tarvik {

// Every vector register of this thread set to zero.
void clear_vector_registers() noexcept;

// The stack below the caller's frame (64 KiB, less near the stack's end) and
// the vector registers set to zero.
void wipe_secret_traces() noexcept;

struct SecretTraceWipe {
  SecretTraceWipe() = default;
  SecretTraceWipe(const SecretTraceWipe&) = delete;
  SecretTraceWipe& operator=(const SecretTraceWipe&) = delete;
  ~SecretTraceWipe() { wipe_secret_traces(); }
};

}  // namespace tarvik
