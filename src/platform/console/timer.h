// The PC's interval timer and its millisecond delay, on the monotonic clock.
#pragma once

#include <cstdint>

namespace console {

// The interval timer's channel 0 counter: 16 bits, counting down at 1.19318 MHz and wrapping
// around. Reads closer together than a millisecond sleep out the rest of that millisecond, so a
// loop that polls the counter does not keep a core busy; that is far below one run of the counter
// (65536 steps, 55 ms).
std::uint16_t interval_timer_counter();

// Waits `milliseconds`.
void delay_ms(unsigned milliseconds);

}  // namespace console
