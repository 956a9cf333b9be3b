#pragma once
// What a fuzz target does when an invariant breaks: say which, and abort so
// that libFuzzer keeps the input as a crash.

#include <cstdio>
#include <cstdlib>

inline void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}
