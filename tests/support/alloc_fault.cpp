// The test program's own operator new and delete, on malloc and free, with a
// countdown per thread that an AllocFault sets.
#include "support/alloc_fault.h"

#include <cstdlib>
#include <new>

namespace {

thread_local long countdown = 0;  // 0: no allocation is to fail
thread_local bool fired = false;

}  // namespace

// Every form that pairs with a plain delete is replaced, so that all of them
// allocate and free alike (the aligned forms stay the library's own).
void* operator new(std::size_t size) {
  if (countdown > 0 && --countdown == 0) {
    fired = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

AllocFault::AllocFault(long nth) {
  fired = false;
  countdown = nth;
}

AllocFault::~AllocFault() { countdown = 0; }

bool AllocFault::failed() const { return fired; }
