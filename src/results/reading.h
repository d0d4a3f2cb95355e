// One reading of the readings table, and the table's capacity.
#pragma once

#include <cstdint>

// Marks a channel value as absent; an inactive channel is NO_VALUE throughout.
inline constexpr float NO_VALUE = -1.0f;
// Capacity of the readings table.
inline constexpr int NUMBERRECORDS = 500;

struct Reading {
  std::uint32_t time;  // seconds, as in the data lines
  float chan1;         // the file's channel 0 (shown as channel 1), volts, or NO_VALUE
  float chan2;         // the file's channel 1 (shown as channel 2), volts, or NO_VALUE
};
