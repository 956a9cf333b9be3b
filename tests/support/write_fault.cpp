// The test program's own write(2): it takes the place of the C library's for
// every caller in the process (Qt's file engine included), and hands each call
// to the kernel unless a WriteFault names the file written to.
#include "support/write_fault.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::atomic<bool> armed{false};
std::atomic<int> failures{0};
std::mutex fault_mutex;
std::string fault_name;
int fault_error = 0;
std::atomic<long long> budget{0};

// The error to fail a write to `fd` with, or 0 to let it through.
int error_for(int fd) {
  char link[64];
  char target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return 0;
  target[n] = '\0';
  std::lock_guard lock(fault_mutex);
  return std::strstr(target, fault_name.c_str()) ? fault_error : 0;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  if (armed.load(std::memory_order_acquire) && fd > 2) {
    if (const int err = error_for(fd); err != 0) {
      // What is left of the space goes to this write, cut short; after that
      // every write fails.
      const long long left = budget.load();
      if (left > 0) {
        const size_t part = std::min<size_t>(count, size_t(left));
        const ssize_t done = ::syscall(SYS_write, fd, buf, part);
        if (done > 0) budget.fetch_sub(done);
        return done;
      }
      failures.fetch_add(1);
      errno = err;
      return -1;
    }
  }
  return ::syscall(SYS_write, fd, buf, count);
}

WriteFault::WriteFault(std::string name, int error, long long room) {
  {
    std::lock_guard lock(fault_mutex);
    fault_name = std::move(name);
    fault_error = error;
  }
  failures = 0;
  budget = room;
  armed.store(true, std::memory_order_release);
}

WriteFault::~WriteFault() { armed.store(false, std::memory_order_release); }

int WriteFault::failed() const { return failures.load(); }
