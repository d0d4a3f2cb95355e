// Pictures read back from the tools that decode the program's files: netpbm's binary PPM and PGM
// as a command writes them on its standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Picture {
  int width = 0;
  int height = 0;
  int channels = 0;  // 3 for RGB (PPM), 1 for grey (PGM)
  std::vector<std::uint8_t> samples;  // row by row, `channels` bytes a pixel

  const std::uint8_t* at(int x, int y) const {
    return samples.data() + (static_cast<std::size_t>(y) * width + x) * channels;
  }
};

// Runs `command` (through the shell) and reads the P6 or P5 picture it writes; none when the command
// fails or writes anything else.
std::optional<Picture> picture_from_command(const std::string& command);
