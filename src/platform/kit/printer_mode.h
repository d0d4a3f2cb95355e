// A printer mode as the kit is asked for it: the driver's mode number in bits 0-2 and 4; bit 3
// (serial) and bit 5 (second port) choose the port; bit 6 says the graph is on the screen while the
// printer prints. A driver file's mode numbers hold the mode-number bits only.
#pragma once

#include <cstdint>

inline constexpr std::int16_t kModeNumberBits = 0x17;
inline constexpr std::int16_t kSerialPortBit = 0x08;
inline constexpr std::int16_t kSecondPortBit = 0x20;
inline constexpr std::int16_t kPortBits = kSerialPortBit | kSecondPortBit;
inline constexpr std::int16_t kGraphShownBit = 0x40;

// The port bits of each port.
inline constexpr std::int16_t kPortLpt1 = 0;
inline constexpr std::int16_t kPortLpt2 = kSecondPortBit;
inline constexpr std::int16_t kPortCom1 = kSerialPortBit;
inline constexpr std::int16_t kPortCom2 = kSerialPortBit | kSecondPortBit;
