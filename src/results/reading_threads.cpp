/*
 * Works out how many threads are worth starting to read a body, from the CPUs granted to this
 * process and the body's size.
 */
#include "reading_threads.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>

unsigned allowed_cpu_count() {
  // The kernel refuses a mask smaller than its own: the mask grows until it fits.
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* mask = CPU_ALLOC(cpus);
    if (!mask) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    const int got = sched_getaffinity(0, size, mask);
    const int allowed = got == 0 ? CPU_COUNT_S(size, mask) : 0;
    // Saved before CPU_FREE, which could change errno: EINVAL alone leads to a try with a larger
    // mask.
    const int error = errno;
    CPU_FREE(mask);
    if (got == 0) return static_cast<unsigned>(std::max(allowed, 1));
    if (error != EINVAL) break;
  }
  return std::max(std::thread::hardware_concurrency(), 1u);
}

unsigned reading_threads_for(unsigned cpus, std::uint64_t body_bytes) {
  if (cpus <= 1 || body_bytes < kBodyBytesForOneThread) return 1;
  // A 5 MiB body holds 2 whole shares, so 8 CPUs still give 2 threads.
  const std::uint64_t shares = body_bytes / kBodyBytesPerThread;
  return static_cast<unsigned>(std::min<std::uint64_t>({cpus, shares, kMaxReadingThreads}));
}
