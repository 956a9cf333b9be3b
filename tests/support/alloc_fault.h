#pragma once
// Running out of memory on purpose: while an AllocFault lives, the `nth`
// allocation through operator new on the thread that made it (counted from
// 1) throws std::bad_alloc; every other allocation, and every allocation on
// other threads, is served. Only test programs that link
// support/alloc_fault.cpp have it.

class AllocFault {
 public:
  explicit AllocFault(long nth);
  ~AllocFault();
  AllocFault(const AllocFault&) = delete;
  AllocFault& operator=(const AllocFault&) = delete;

  // Whether the chosen allocation came and was made to fail.
  bool failed() const;
};
