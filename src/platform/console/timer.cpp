/*
 * Turns steady-clock time into a falling 16-bit count, pacing reads by a static time of the last
 * one.
 */
#include "timer.h"

#include <chrono>
#include <thread>

namespace console {
namespace {

constexpr std::int64_t kTimerHz = 1193180;

}  // namespace

std::uint16_t interval_timer_counter() {
  using clock = std::chrono::steady_clock;
  // Starts at the clock's epoch, so the first read normally does not sleep.
  static clock::time_point last_read{};
  clock::time_point now = clock::now();
  if (now - last_read < std::chrono::milliseconds(1)) {
    std::this_thread::sleep_until(last_read + std::chrono::milliseconds(1));
    now = clock::now();
  }
  last_read = now;
  auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // Steps since the clock's epoch, split so that the product cannot overflow 64 bits.
  std::int64_t steps = (nanoseconds / 1'000'000'000) * kTimerHz +
                       (nanoseconds % 1'000'000'000) * kTimerHz / 1'000'000'000;
  // Negated, rising steps count down; the cast keeps the low 16 bits: 1 gives 65535, 65536 gives
  // 0.
  return static_cast<std::uint16_t>(-steps);
}

// Scheduling can make the wait longer than asked.
void delay_ms(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace console
