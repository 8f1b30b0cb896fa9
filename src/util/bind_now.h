// Every shared library's functions bound before the program does anything.
// With lazy binding the first call of a function goes through the loader's
// resolver, which saves all vector registers on the stack: whatever a copy
// or an encoding had in them last (pieces of a password, of the header built
// from it) stays there for a core dump to show. Our own binary is linked to
// bind at start, but the system's libraries are not, so the program starts
// itself once more with the loader told to bind everything first.
//
//   int main(int argc, char** argv) { tarvik::bind_symbols_now(argv); ... }
//
// Returns when the symbols are bound (or the restart failed: the program runs
// on as it is). Call it first, before threads or anything to keep.
#pragma once

namespace tarvik {

void bind_symbols_now(char* const* argv);

}  // namespace tarvik
