// Apple raster (URF) as a driverless printer gets it from CUPS, read back into its pages: the file
// header "UNIRAST\0" and its page count, then for each page a 32-byte header (bits per pixel,
// colour space, duplex, quality, two reserved words, width, height, resolution, two reserved
// words, all big-endian) and its lines. A line begins with its repeat count less one; its pixels
// follow in runs: a code 0-127 repeats the next pixel code + 1 times, 129-255 gives 257 - code
// pixels as they are, and 128 fills the rest of the line with white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rize_test {

struct UrfPage {
  int bits_per_pixel = 0;
  int width = 0, height = 0, dpi = 0;
  std::vector<std::uint8_t> grey;  // one byte a pixel, row by row: the first byte of each pixel
  std::uint8_t at(int x, int y) const { return grey[static_cast<std::size_t>(y) * width + x]; }
};

// The pages of `file`; nothing when it is not URF or breaks off.
inline std::optional<std::vector<UrfPage>> read_urf(std::string_view file) {
  constexpr std::string_view kMagic("UNIRAST\0", 8);
  if (file.substr(0, kMagic.size()) != kMagic || file.size() < 12) return std::nullopt;
  std::size_t at = 12;
  const auto byte = [&](std::size_t offset) { return static_cast<std::uint8_t>(file[offset]); };
  const auto word = [&](std::size_t offset) {
    return static_cast<std::uint32_t>(byte(offset)) << 24 | static_cast<std::uint32_t>(byte(offset + 1)) << 16 |
           static_cast<std::uint32_t>(byte(offset + 2)) << 8 | byte(offset + 3);
  };
  std::vector<UrfPage> pages;
  while (at < file.size()) {
    if (file.size() - at < 32) return std::nullopt;
    UrfPage page;
    page.bits_per_pixel = byte(at);
    page.width = static_cast<int>(word(at + 12));
    page.height = static_cast<int>(word(at + 16));
    page.dpi = static_cast<int>(word(at + 20));
    at += 32;
    const std::size_t pixel_bytes = static_cast<std::size_t>(page.bits_per_pixel / 8);
    if (pixel_bytes == 0 || page.width <= 0 || page.height <= 0 || page.width > 100000 || page.height > 100000) {
      return std::nullopt;
    }
    page.grey.reserve(static_cast<std::size_t>(page.width) * page.height);
    for (int y = 0; y < page.height;) {
      if (at >= file.size()) return std::nullopt;
      const int repeats = byte(at++) + 1;
      std::vector<std::uint8_t> line;
      while (line.size() < static_cast<std::size_t>(page.width)) {
        if (at >= file.size()) return std::nullopt;
        const int code = byte(at++);
        if (code == 128) {
          line.resize(page.width, 0xFF);
        } else if (code < 128) {
          if (file.size() - at < pixel_bytes) return std::nullopt;
          line.insert(line.end(), static_cast<std::size_t>(code + 1), byte(at));
          at += pixel_bytes;
        } else {
          const std::size_t count = static_cast<std::size_t>(257 - code);
          if (file.size() - at < count * pixel_bytes) return std::nullopt;
          for (std::size_t k = 0; k < count; ++k, at += pixel_bytes) line.push_back(byte(at));
        }
      }
      line.resize(page.width);
      for (int k = 0; k < repeats && y < page.height; ++k, ++y) page.grey.insert(page.grey.end(), line.begin(), line.end());
    }
    pages.push_back(std::move(page));
  }
  return pages;
}

}  // namespace rize_test
