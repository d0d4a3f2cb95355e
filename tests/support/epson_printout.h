// The sheet an Epson 9- or 24-pin printer strikes from a job, read back by a decoder of its ESC/P
// commands, and the check that a job prints a page pixel for pixel in one of the kit's modes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "encoded_bytes.h"
#include "encoder.h"
#include "raster.h"

namespace epson_test {

namespace fs = std::filesystem;

// Ribbon primaries a sheet cell can be struck with.
constexpr std::uint8_t kBlack = 1, kCyan = 2, kMagenta = 4, kYellow = 8;

// What ESC r n strikes with, from the reference's table (3, 5 and 6 are two bands over each other).
inline std::uint8_t ribbon_strikes(int n) {
  switch (n) {
    case 0: return kBlack;
    case 1: return kMagenta;
    case 2: return kCyan;
    case 3: return kCyan | kMagenta;
    case 4: return kYellow;
    case 5: return kMagenta | kYellow;
    case 6: return kCyan | kYellow;
    default: return 0;
  }
}

// What a page colour must be struck with: the ribbon's colours by their own numbers, made of
// primaries (1 magenta, 2 cyan, 3 violet, 4 yellow, 5 orange, 6 green), the ink black alone.
inline std::uint8_t expected_strikes(int colours, int colour) {
  if (colour == 0) return 0;
  if (colours == 2 || colour >= colours - 1) return kBlack;
  return ribbon_strikes(colour);
}

// Decoder units: vertical positions in 1/1080 in, horizontal in 1/720 in, which every feed, pin
// pitch and density of both printers divides.
constexpr int kVerticalUnits = 1080;
constexpr int kHorizontalUnits = 720;

struct ImageMode {
  int dpi;
  int dots;          // per column, 8 a byte
  int pin_pitch;     // 1/1080 in
  bool adjacent_dots;
};

// ESC * m by the reference's tables; nothing for a mode the printer does not take.
inline std::optional<ImageMode> image_mode(int pins, int m) {
  if (pins == 9) {
    const int dpi[] = {60, 120, 120, 240, 80, 72, 90, 144};
    if (m < 0 || m > 7) return std::nullopt;
    return ImageMode{dpi[m], 8, kVerticalUnits / 72, m != 2 && m != 3};
  }
  switch (m) {
    case 0: return ImageMode{60, 8, kVerticalUnits / 60, true};
    case 1: return ImageMode{120, 8, kVerticalUnits / 60, true};
    case 2: return ImageMode{120, 8, kVerticalUnits / 60, false};
    case 3: return ImageMode{240, 8, kVerticalUnits / 60, false};
    case 4: return ImageMode{80, 8, kVerticalUnits / 60, true};
    case 6: return ImageMode{90, 8, kVerticalUnits / 60, true};
    case 32: return ImageMode{60, 24, kVerticalUnits / 180, true};
    case 33: return ImageMode{120, 24, kVerticalUnits / 180, true};
    case 38: return ImageMode{90, 24, kVerticalUnits / 180, true};
    case 39: return ImageMode{180, 24, kVerticalUnits / 180, true};
    case 40: return ImageMode{360, 24, kVerticalUnits / 180, false};
    default: return std::nullopt;  // 71-73 are 48-dot modes no impact head takes
  }
}

// The sheet a printer would give: cells at the page's densities, rows from where the paper stood
// at the job's start.
struct Grid {
  int pins;
  int head_dpi;
  int feed_dpi;
  bool rounded_rows;  // rows may lie up to a third of a row from their place (9-pin 144 dpi)
  int rows;
  int columns;
};

struct Printout {
  std::vector<std::uint8_t> strikes;  // by cell, row by row
  std::set<int> image_modes;
  std::set<int> ribbons;              // every n of ESC r
  int images = 0;
  int form_inches = 0;                // set by ESC C NUL n
  int ribbon_at_end = -1;             // ESC r n in force at the form feed
  int spacing_at_end = 0;             // line spacing in 1/1080 in at the form feed
  std::string fault;                  // the first fault found, empty when none
  int columns = 0;

  std::uint8_t at(int row, int column) const {
    return strikes[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                   static_cast<std::size_t>(column)];
  }
};

inline Printout decode(const std::string& job, const Grid& grid) {
  Printout printout;
  printout.columns = grid.columns;
  printout.strikes.assign(static_cast<std::size_t>(grid.rows) * grid.columns, 0);
  const std::size_t size = job.size();
  std::size_t at = 0;
  long vertical = 0;    // 1/1080 in
  long horizontal = 0;  // 1/720 in
  int spacing = kVerticalUnits / 6;
  int ribbon = 0;
  bool ended = false;
  auto fail = [&](const std::string& what) {
    if (printout.fault.empty()) printout.fault = what + " at byte " + std::to_string(at);
  };
  auto next = [&]() -> int {
    if (at >= size) {
      fail("the job ends inside a command");
      return 0;
    }
    return static_cast<unsigned char>(job[at++]);
  };
  auto strike = [&](long down, long across) {
    const long row_value = down * grid.feed_dpi;
    const long row = (row_value + kVerticalUnits / 2) / kVerticalUnits;
    const long off_row = std::labs(row_value - row * kVerticalUnits);
    if (off_row > (grid.rounded_rows ? kVerticalUnits / 3 : 0)) return fail("a dot between rows");
    if ((across * grid.head_dpi) % kHorizontalUnits != 0) return fail("a dot between columns");
    const long column = across * grid.head_dpi / kHorizontalUnits;
    if (row >= grid.rows || column >= grid.columns) return fail("a dot off the sheet");
    std::uint8_t& cell =
        printout.strikes[static_cast<std::size_t>(row) * grid.columns + static_cast<std::size_t>(column)];
    if (cell & ribbon_strikes(ribbon)) return fail("a cell struck twice with one ribbon");
    cell |= ribbon_strikes(ribbon);
  };
  auto bit_image = [&]() {
    const int m = next();
    const int count = next();
    const int columns = count + 256 * next();
    std::optional<ImageMode> mode = image_mode(grid.pins, m);
    if (!mode) return fail("ESC * " + std::to_string(m) + " is not a mode of this printer");
    const std::size_t per_column = static_cast<std::size_t>(mode->dots / 8);
    const std::size_t bytes = static_cast<std::size_t>(columns) * per_column;
    if (at + bytes > size) return fail("image data past the end of the job");
    ++printout.images;
    printout.image_modes.insert(m);
    const std::string data = job.substr(at, bytes);
    at += bytes;
    const long step = kHorizontalUnits / mode->dpi;
    bool any_dot = false;
    for (int column = 0; column < columns; ++column) {
      for (std::size_t byte = 0; byte < per_column; ++byte) {
        const auto bits = static_cast<unsigned char>(data[column * per_column + byte]);
        if (bits == 0) continue;
        any_dot = true;
        if (!mode->adjacent_dots && column > 0 &&
            (bits & static_cast<unsigned char>(data[(column - 1) * per_column + byte]))) {
          return fail("a pin fired in neighbouring columns");
        }
        for (int bit = 0; bit < 8; ++bit) {
          if (!(bits & (0x80 >> bit))) continue;
          const int pin = static_cast<int>(byte) * 8 + bit;
          strike(vertical + static_cast<long>(pin) * mode->pin_pitch, horizontal + column * step);
        }
      }
    }
    if (!any_dot) return fail("an image without a dot");
    const std::string last_column = data.substr(bytes - per_column);
    if (last_column.find_first_not_of('\0') == std::string::npos) fail("an image ending in blank columns");
    horizontal += columns * step;
  };

  if (job.substr(0, 2) != "\x1b@") fail("no ESC @ at the start");
  while (at < size && printout.fault.empty()) {
    if (ended) {
      fail("bytes after the form feed");
      break;
    }
    const int byte = next();
    if (byte == 0x0D) {
      horizontal = 0;
    } else if (byte == 0x0A) {
      vertical += spacing;
    } else if (byte == 0x0C) {
      ended = true;
      printout.ribbon_at_end = ribbon;
      printout.spacing_at_end = spacing;
    } else if (byte != 0x1B) {
      fail("a text byte");
    } else {
      const int command = next();
      switch (command) {
        case '@': spacing = kVerticalUnits / 6, ribbon = 0; break;
        case 'U': next(); break;
        case 'C':
          if (next() == 0) printout.form_inches = next();
          break;
        case 'J': vertical += next() * (grid.pins == 9 ? kVerticalUnits / 216 : kVerticalUnits / 180); break;
        case '+':
          if (grid.pins == 9) fail("ESC + on a 9-pin printer");
          spacing = next() * (kVerticalUnits / 360);
          break;
        case '2': spacing = kVerticalUnits / 6; break;
        case 'r':
          ribbon = next();
          printout.ribbons.insert(ribbon);
          if (ribbon_strikes(ribbon) == 0) fail("no such ribbon colour");
          if (horizontal != 0) fail("a ribbon change away from the line's start");
          break;
        case '*': bit_image(); break;
        default: fail("unknown command ESC " + std::to_string(command));
      }
    }
  }
  if (!ended) fail("no form feed at the end");
  return printout;
}

// A mode as the encoder sees it: the head's density and the feed's, the carriage, the ESC * mode
// it must use.
struct Mode {
  const char* name;
  int pins;
  int head_dpi;
  int feed_dpi;
  bool narrow;
  int image_mode;
};

inline const std::vector<Mode> kModes = {
    {"9-pin 60x72 narrow", 9, 60, 72, true, 0},      {"9-pin 120x144 narrow", 9, 120, 144, true, 1},
    {"9-pin 240x216 narrow", 9, 240, 216, true, 3},  {"9-pin 60x72 wide", 9, 60, 72, false, 0},
    {"9-pin 120x144 wide", 9, 120, 144, false, 1},   {"9-pin 240x216 wide", 9, 240, 216, false, 3},
    {"24-pin 180x180 narrow", 24, 180, 180, true, 39}, {"24-pin 360x180 narrow", 24, 360, 180, true, 40},
    {"24-pin 360x360 narrow", 24, 360, 360, true, 40}, {"24-pin 180x180 wide", 24, 180, 180, false, 39},
    {"24-pin 360x180 wide", 24, 360, 180, false, 40},  {"24-pin 360x360 wide", 24, 360, 360, false, 40},
};

inline PageFormat format_of(const Mode& mode, int width, int height, int colours) {
  if (mode.narrow) return {width, height, mode.feed_dpi, mode.head_dpi, colours, Paper::continuous, 0};
  return {width, height, mode.head_dpi, mode.feed_dpi, colours, Paper::wide_continuous, 0};
}

// The page is printed a quarter inch down the sheet.
inline int top_margin_rows(const Mode& mode) { return mode.feed_dpi / 4; }

inline Grid grid_of(const Mode& mode, int width, int height) {
  const int along_feed = mode.narrow ? width : height;
  const int along_head = mode.narrow ? height : width;
  return {mode.pins, mode.head_dpi, mode.feed_dpi, mode.feed_dpi == 144, top_margin_rows(mode) + along_feed,
          along_head};
}

// A page, row by row, one byte a pixel.
struct Page {
  int width;
  int height;
  int colours;
  std::vector<std::uint8_t> pixels;
  int at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A readable picture of the page's and the sheet's pixels around (x, y): '#' struck as it should
// be, '.' paper, 'X' struck but not so, 'o' missing.
inline std::string window_around(const Page& page, const std::vector<std::uint8_t>& seen, int x, int y) {
  std::string text = "\n";
  for (int row = std::max(0, y - 6); row < std::min(page.height, y + 7); ++row) {
    for (int column = std::max(0, x - 20); column < std::min(page.width, x + 21); ++column) {
      const std::uint8_t want = expected_strikes(page.colours, page.at(column, row));
      const std::uint8_t got = seen[static_cast<std::size_t>(row) * page.width + column];
      text += got == want ? (want ? '#' : '.') : (got ? 'X' : 'o');
    }
    text += '\n';
  }
  return text;
}

// Decodes the job and compares the sheet, turned back to the page, with the page: every pixel
// struck with its colours, the top margin blank, the printer left in black with 1/6 in spacing.
inline void expect_printed(const Mode& mode, const Page& page, const std::string& job) {
  const Grid grid = grid_of(mode, page.width, page.height);
  const Printout printout = decode(job, grid);
  ASSERT_EQ(printout.fault, "");
  EXPECT_EQ(printout.form_inches, 11);
  EXPECT_EQ(printout.ribbon_at_end, 0);
  EXPECT_EQ(printout.spacing_at_end, kVerticalUnits / 6);
  if (printout.images > 0) {
    EXPECT_EQ(printout.image_modes, std::set<int>{mode.image_mode});
  }
  for (int row = 0; row < top_margin_rows(mode); ++row) {
    for (int column = 0; column < grid.columns; ++column) ASSERT_EQ(printout.at(row, column), 0) << row;
  }
  std::vector<std::uint8_t> seen(page.pixels.size());
  long wrong = 0;
  int first_x = 0, first_y = 0;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      const int row = top_margin_rows(mode) + (mode.narrow ? page.width - 1 - x : y);
      const int column = mode.narrow ? y : x;
      const std::uint8_t got = printout.at(row, column);
      seen[static_cast<std::size_t>(y) * page.width + x] = got;
      if (got != expected_strikes(page.colours, page.at(x, y)) && wrong++ == 0) first_x = x, first_y = y;
    }
  }
  EXPECT_EQ(wrong, 0) << "first at " << first_x << "," << first_y << window_around(page, seen, first_x, first_y);
}

}  // namespace epson_test
