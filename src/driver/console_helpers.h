// The console helpers shared by the program's steps: the start-up banner with its countdown, the
// interval-timer pause, the "hit any key" wait and the fatal-error exit.
#pragma once

#include <cstdint>
#include <string_view>

// Clears the console window and shows the boxed banner, then "Initializing" with a countdown of
// three dots, paused 0.3, 0.2 and 0.1 s.
void show_banner();

// The interval timer's channel 0 counter (16 bits, counting down at 1.19318 MHz).
std::uint16_t read_timer_counter();

// Busy-waits `tenths` tenths of a second on the interval timer: 119318 timer steps a tenth.
void pause_tenths(std::uint16_t tenths);

// Shows "<hit any key to continue>", waits for a key, then removes the prompt; the cursor stays at
// the start of its line.
void wait_for_key();

// Closes graphics, writes `message` to the console window as it is (no line end is added) and ends
// the program with status 0.
[[noreturn]] void fatal_error(std::string_view message);
