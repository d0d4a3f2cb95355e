// The sheet an X24 printer makes of a job, read back by a decoder of its commands, and the check
// that a job prints a page pixel for pixel.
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

namespace x24_test {

namespace fs = std::filesystem;

inline const std::string kUnit180("\x1b[\\\x04\0\0\0\0\xb4", 9);
inline const std::string kUnit216("\x1b[\\\x04\0\0\0\0\xd8", 9);

// What the printer put on the sheet: dot rows 1/180 in apart from where the job started, each of
// head columns at the pitch of the graphics mode used.
struct Sheet {
  std::vector<std::vector<bool>> dots;
  std::vector<int> densities;  // the mode byte of every graphics command
  std::vector<int> feeds;      // every ESC J's count
  std::string error;           // empty: the job decoded cleanly
};

// Reads a job as the printer with AGM off would: the vertical unit must be 1/180 in for a feed,
// the head must be back (CR) for graphics, a graphics count is its data bytes + 1, at 360 dpi no
// pin fires in neighbouring columns, and FF is the last byte. A graphics command of no ink or
// with an empty last column is refused too: passes of paper are fed, and columns are trimmed.
inline Sheet decode(const std::string& job) {
  Sheet sheet;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(job[i]); };
  auto fail = [&](std::size_t at, const std::string& what) {
    sheet.error = what + " at byte " + std::to_string(at);
    return sheet;
  };
  int unit = 216, feed = 0;
  bool head_at_left = true, ended = false;
  std::size_t i = 0;
  while (i < job.size()) {
    const std::size_t at = i;
    if (ended) return fail(at, "bytes after FF");
    if (byte(i) == 0x0D) {
      head_at_left = true;
      ++i;
    } else if (byte(i) == 0x0C) {
      ended = true;
      ++i;
    } else if (job.compare(i, 3, "\x1b[\\") == 0) {
      if (i + 9 > job.size() || job.compare(i + 3, 5, std::string("\x04\0\0\0\0", 5)) != 0) return fail(at, "bad ESC [ \\");
      unit = byte(i + 8);
      if (unit != 180 && unit != 216) return fail(at, "unknown vertical unit");
      i += 9;
    } else if (job.compare(i, 2, "\x1bJ") == 0) {
      if (i + 3 > job.size()) return fail(at, "short ESC J");
      if (unit != 180) return fail(at, "feed not in 1/180 in");
      if (byte(i + 2) == 0) return fail(at, "ESC J 0");
      sheet.feeds.push_back(byte(i + 2));
      feed += byte(i + 2);
      i += 3;
    } else if (job.compare(i, 3, "\x1b[g") == 0) {
      if (i + 6 > job.size()) return fail(at, "short ESC [ g");
      const std::size_t count = byte(i + 3) + 256u * byte(i + 4);
      const int density = byte(i + 5);
      if (density != 11 && density != 12) return fail(at, "not a 24-dot mode");
      if (count < 1 || (count - 1) % 3 != 0) return fail(at, "count not 3 bytes a column + 1");
      if (i + 5 + count > job.size()) return fail(at, "data past the job's end");
      if (!head_at_left) return fail(at, "graphics without CR before");
      const std::size_t columns = (count - 1) / 3;
      const std::size_t data = i + 6;
      auto pin = [&](std::size_t column, int p) { return (byte(data + column * 3 + p / 8) & (0x80 >> (p % 8))) != 0; };
      if (columns == 0) return fail(at, "no columns");
      bool ink = false, last_column_ink = false;
      for (std::size_t c = 0; c < columns; ++c) {
        for (int p = 0; p < 24; ++p) {
          if (!pin(c, p)) continue;
          ink = true;
          last_column_ink |= c + 1 == columns;
          if (density == 12 && c + 1 < columns && pin(c + 1, p)) return fail(at, "adjacent dots at 360 dpi");
          const std::size_t row = static_cast<std::size_t>(feed + p);
          if (sheet.dots.size() <= row) sheet.dots.resize(row + 1);
          if (sheet.dots[row].size() <= c) sheet.dots[row].resize(c + 1, false);
          sheet.dots[row][c] = true;
        }
      }
      if (!ink) return fail(at, "a pass of paper printed");
      if (!last_column_ink) return fail(at, "trailing empty column");
      sheet.densities.push_back(density);
      head_at_left = false;
      i += 5 + count;
    } else {
      return fail(at, "unexpected byte " + std::to_string(byte(i)));
    }
  }
  if (!ended) return fail(job.size(), "no FF");
  if (unit != 216) return fail(job.size(), "vertical unit left at 1/180 in");
  return sheet;
}

inline bool narrow(const PageFormat& page) { return page.paper == Paper::continuous; }

// The sheet's dots turned back to the page, 1 for ink; the count of dots outside the page.
struct PrintedPage {
  std::vector<std::uint8_t> ink;
  long outside = 0;
};

// A narrow sheet holds the page with its top along the left edge and its x running up the sheet:
// dot row r is page x = width - 1 - r, head column c page y = c. A wide sheet holds it upright.
inline PrintedPage page_of(const Sheet& sheet, const PageFormat& page) {
  PrintedPage printed{std::vector<std::uint8_t>(static_cast<std::size_t>(page.width) * page.height, 0), 0};
  for (std::size_t row = 0; row < sheet.dots.size(); ++row) {
    for (std::size_t column = 0; column < sheet.dots[row].size(); ++column) {
      if (!sheet.dots[row][column]) continue;
      const long x = narrow(page) ? page.width - 1 - static_cast<long>(row) : static_cast<long>(column);
      const long y = narrow(page) ? static_cast<long>(column) : static_cast<long>(row);
      if (x < 0 || x >= page.width || y >= page.height) {
        ++printed.outside;
        continue;
      }
      printed.ink[static_cast<std::size_t>(y) * page.width + x] = 1;
    }
  }
  return printed;
}

// The 24-dot mode for the page's dots per inch across the head.
inline int density_for(const PageFormat& page) { return (narrow(page) ? page.y_dpi : page.x_dpi) == 360 ? 12 : 11; }

// Checks the job against the page's pixels (any colour but 0 is ink); returns the decoded sheet.
inline Sheet expect_job_prints(const std::string& job, const PageFormat& page, const std::vector<std::uint8_t>& pixels) {
  EXPECT_EQ(job.substr(0, kUnit180.size()), kUnit180) << "the job starts by setting 1/180 in";
  Sheet sheet = decode(job);
  EXPECT_EQ(sheet.error, "");
  EXPECT_THAT(sheet.densities, testing::Each(density_for(page)));
  PrintedPage printed = page_of(sheet, page);
  EXPECT_EQ(printed.outside, 0) << "dots off the page";
  long differing = 0, ink = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint8_t expected = pixels[i] != 0;
    ink += expected;
    differing += printed.ink[i] != expected;
  }
  EXPECT_GT(ink, 0);
  EXPECT_EQ(differing, 0) << "of " << ink << " ink pixels";
  return sheet;
}

}  // namespace x24_test
