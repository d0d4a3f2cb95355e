// How many threads read a test's body, in both passes.
#pragma once

#include <cstdint>

// A body shorter than this is read by one thread: starting more would not pay.
inline constexpr std::uint64_t kBodyBytesForOneThread = 4 << 20;
// A longer one gets a thread for each of these, so that each has a share worth starting it for.
inline constexpr std::uint64_t kBodyBytesPerThread = 2 << 20;
inline constexpr unsigned kMaxReadingThreads = 8;

// The CPUs this process may run on, as its affinity mask allows (taskset, cgroups' cpusets); the
// machine's count where the mask cannot be read. At least 1.
unsigned allowed_cpu_count();

// The threads that read a body of `body_bytes` on `cpus` CPUs: one where there is one CPU or the
// body is short, so that no reading thread is started; else one a CPU, at most one for each
// kBodyBytesPerThread of the body and kMaxReadingThreads in all.
unsigned reading_threads_for(unsigned cpus, std::uint64_t body_bytes);
