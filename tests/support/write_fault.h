#pragma once
// A failing disk for one test: while a WriteFault lives, the write(2) calls
// that this process makes to files whose path contains `name` share `room`
// bytes (the write that reaches the end is cut short, as on a disk that fills
// up), and every one after that fails with `error` (ENOSPC: "No space left on
// device"). Other writes go through. Works for any user, root or not; only test programs that link
// support/write_fault.cpp have it.

#include <string>

class WriteFault {
 public:
  WriteFault(std::string name, int error, long long room = 0);
  ~WriteFault();
  WriteFault(const WriteFault&) = delete;
  WriteFault& operator=(const WriteFault&) = delete;

  // How many writes have been made to fail.
  int failed() const;
};
