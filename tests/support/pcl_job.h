// A PCL job as a LaserJet, DeskJet, PaintJet or ThinkJet reads it, its rows decompressed, and the
// check that a job prints a page pixel for pixel in the printer's palette and place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "encoded_bytes.h"
#include "encoder.h"
#include "printer_catalogue.h"

namespace pcl_test {

namespace fs = std::filesystem;

// A job as the printer reads it.
struct Job {
  std::string error;                  // empty: the job decoded cleanly
  std::vector<std::string> commands;  // in order, one a command, terminator upper case: "*t300R", "E", "FF"
  int planes = 1;                     // from ESC *r#U (its magnitude)
  int width = -1;                     // ESC *r#S, pixels
  int origin_x = 0, origin_y = 0;     // where raster graphics started, 1/300 in
  // The raster rows from the start down: each the decoded bytes of every plane, none for a row
  // skipped by ESC *b#Y; and the method each sent row was decoded in.
  std::vector<std::vector<std::vector<std::uint8_t>>> rows;
  std::vector<int> row_methods;
  std::size_t data_bytes = 0;     // as sent
  std::size_t decoded_bytes = 0;  // decompressed
};

inline int number(const std::string& value) { return value.empty() ? 0 : std::stoi(value); }

// Decompresses one plane's data; empty `error` when it was well formed.
inline std::vector<std::uint8_t> decompress(int method, const std::string& data, std::string& error) {
  std::vector<std::uint8_t> row;
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(data[i]); };
  if (method == 0) return {data.begin(), data.end()};
  if (method == 1) {
    if (data.size() % 2 != 0) error = "run-length row of an odd count";
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) row.insert(row.end(), byte(i) + 1u, byte(i + 1));
    return row;
  }
  if (method == 2) {
    for (std::size_t i = 0; i < data.size();) {
      const auto control = static_cast<std::int8_t>(byte(i++));
      if (control >= 0) {
        if (i + control + 1 > data.size()) error = "PackBits literal past the row's end";
        for (int k = 0; k <= control && i < data.size(); ++k) row.push_back(byte(i++));
      } else if (control != -128) {
        if (i >= data.size()) error = "PackBits repeat without its byte";
        if (i < data.size()) row.insert(row.end(), 1 - control, byte(i++));
      }
    }
    return row;
  }
  error = "compression method " + std::to_string(method) + " not expected";
  return row;
}

// Reads a job the way a PCL printer does: ESC, a parameterised character (0x21-0x2F), a group
// character (0x60-0x7E), then values each ended by a terminator, lower case while more follow,
// upper case for the last; a data command (W, V) takes its count of bytes after its terminator
// and must be last. Fails on any byte outside an escape sequence but FF, on a command this job
// should not hold, on planes or counts that do not add up, and on settings changed while raster
// graphics run.
inline Job decode(const std::string& bytes) {
  Job job;
  bool raster = false, started = false;
  int method = 0, cursor_x = 0, cursor_y = 0;
  std::vector<std::vector<std::uint8_t>> row;  // the planes of the row being sent
  std::size_t i = 0;
  auto fail = [&](const std::string& what) {
    if (job.error.empty()) job.error = what + " at byte " + std::to_string(i);
  };
  auto take_data = [&](int count, std::vector<std::uint8_t>& plane) {
    if (count < 0 || count > 32767 || i + static_cast<std::size_t>(count) > bytes.size()) return fail("bad data count");
    std::string error;
    plane = decompress(method, bytes.substr(i, static_cast<std::size_t>(count)), error);
    if (!error.empty()) fail(error);
    if (job.width >= 0 && plane.size() > static_cast<std::size_t>(job.width + 7) / 8) fail("row longer than the raster width");
    job.data_bytes += static_cast<std::size_t>(count);
    job.decoded_bytes += plane.size();
    i += static_cast<std::size_t>(count);
  };
  auto execute = [&](char family, char group, char terminator, const std::string& value) {
    const std::string key{family, group, terminator};
    const int v = number(value);
    const bool relative = !value.empty() && (value[0] == '+' || value[0] == '-');
    if (raster && key != "*bV" && key != "*bW" && key != "*bY" && key != "*bM" && key != "*rB") {
      return fail(key + " inside raster graphics");
    }
    if (key == "&lA" || key == "&lO" || key == "*tR") {
    } else if (key == "*rU") {
      job.planes = std::abs(v);
    } else if (key == "*rS") {
      job.width = v;
    } else if (key == "*bM") {
      method = v;
    } else if (key == "*pX") {
      cursor_x = relative ? cursor_x + v : v;
    } else if (key == "*pY") {
      cursor_y = relative ? cursor_y + v : v;
    } else if (key == "*rA") {
      if (started) return fail("a second raster block");
      raster = started = true;
      job.origin_x = v == 1 ? cursor_x : 0;
      job.origin_y = cursor_y;
    } else if (key == "*bV" || key == "*bW") {
      if (!raster) return fail("row data outside raster graphics");
      row.emplace_back();
      take_data(v, row.back());
      if (key == "*bV" && static_cast<int>(row.size()) >= job.planes) return fail("more planes than set");
      if (key == "*bW") {
        if (static_cast<int>(row.size()) != job.planes) return fail("a row of too few planes");
        job.rows.push_back(row);
        job.row_methods.push_back(method);
        row.clear();
      }
    } else if (key == "*bY") {
      if (!raster || !row.empty() || v <= 0) return fail("bad row skip");
      job.rows.insert(job.rows.end(), static_cast<std::size_t>(v), {});
      job.row_methods.insert(job.row_methods.end(), static_cast<std::size_t>(v), -1);
    } else if (key == "*rB") {
      if (!raster || !row.empty()) return fail("raster end without a whole row");
      raster = false;
    } else {
      return fail("unexpected command " + key);
    }
    job.commands.push_back(std::string{family, group} + value + terminator);
  };
  while (i < bytes.size() && job.error.empty()) {
    const char c = bytes[i];
    if (c == '\f') {
      if (raster) fail("FF inside raster graphics");
      job.commands.push_back("FF");
      ++i;
      continue;
    }
    if (c != '\x1b' || i + 1 >= bytes.size()) {
      fail("a byte outside an escape sequence");
      break;
    }
    if (bytes[i + 1] == 'E') {
      if (raster) fail("reset inside raster graphics");
      job.commands.push_back("E");
      job.planes = 1, method = 0, cursor_x = cursor_y = 0;
      i += 2;
      continue;
    }
    const char family = bytes[i + 1];
    const char group = i + 2 < bytes.size() ? bytes[i + 2] : '\0';
    if (family < 0x21 || family > 0x2F || group < 0x60 || group > 0x7E) {
      fail("not a parameterised sequence");
      break;
    }
    i += 3;
    for (bool last = false; !last && job.error.empty();) {
      const std::size_t start = i;
      while (i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == '+' || bytes[i] == '-')) ++i;
      if (i >= bytes.size()) {
        fail("sequence without a terminator");
        break;
      }
      const std::string value = bytes.substr(start, i - start);
      char terminator = bytes[i++];
      last = terminator >= 0x40 && terminator <= 0x5E;
      if (!last && (terminator < 0x60 || terminator > 0x7E)) {
        fail("bad terminator");
        break;
      }
      if (!last) terminator = static_cast<char>(terminator - 0x20);
      if (!last && (terminator == 'V' || terminator == 'W')) {
        fail("data command not last");
        break;
      }
      execute(family, group, terminator, value);
    }
  }
  if (job.error.empty() && raster) fail("no raster end");
  return job;
}

// The colours the printer is given, in its own palette: ink bit (one plane), the CMY index
// (DeskJet: 0 white, 1 cyan, 2 magenta, 3 blue, 4 yellow, 5 green, 6 red, 7 black) or the RGB index
// (PaintJet with three planes: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white).
enum class Palette { ink, cmy, rgb };

inline Palette palette_of(PrinterModel printer, const PageFormat& page) {
  if (printer == PrinterModel::deskjet500c) return Palette::cmy;
  if (printer == PrinterModel::paintjet && page.colours > 2) return Palette::rgb;
  return Palette::ink;
}

inline int paper_of(Palette palette) { return palette == Palette::rgb ? 7 : 0; }

// The palette index a page colour must print as: on the DeskJet the 8 colours are the CMY
// palette's; on the PaintJet the same colours in RGB, and the 16 colours the EGA ones each as the
// nearest of the 8 with both greys black.
inline int expected_index(Palette palette, int colour, int colours) {
  static constexpr std::array<int, 16> kEgaInRgb = {7, 4, 2, 6, 1, 5, 1, 0, 0, 4, 2, 6, 1, 5, 3, 0};
  if (palette == Palette::ink) return colour != 0;
  if (palette == Palette::cmy) return colour >= colours - 1 ? 7 : colour;
  if (colours == 16) return kEgaInRgb[static_cast<std::size_t>(colour)];
  return colour >= colours - 1 ? 0 : 7 - colour;
}

// The sheet turned back to the page: the page's top lies along the sheet's left edge and its x
// runs up the sheet, so raster row r is page x = width - 1 - r and bit c of a row page y = c.
struct PrintedPage {
  std::vector<int> index;  // a palette index a page pixel; paper where nothing was sent
  long outside = 0;        // dots other than paper off the page
  long clipped = 0;        // dots other than paper at or past `printed_columns`
};

inline PrintedPage page_of(const Job& job, const PageFormat& page, Palette palette, int printed_columns = 1 << 30) {
  const int paper = paper_of(palette);
  PrintedPage printed{std::vector<int>(static_cast<std::size_t>(page.width) * page.height, paper)};
  const int columns = job.width >= 0 ? job.width : page.height;
  for (std::size_t r = 0; r < job.rows.size(); ++r) {
    const std::vector<std::vector<std::uint8_t>>& planes = job.rows[r];
    if (planes.empty()) continue;
    for (int c = 0; c < columns; ++c) {
      int index = 0;
      for (std::size_t p = 0; p < planes.size(); ++p) {
        const std::size_t at = static_cast<std::size_t>(c / 8);
        if (at < planes[p].size() && (planes[p][at] & (0x80 >> (c % 8)))) index |= 1 << p;
      }
      const long x = page.width - 1 - static_cast<long>(r);
      if (index == paper) continue;
      if (c >= printed_columns) ++printed.clipped;
      if (x < 0 || c >= page.height) {
        ++printed.outside;
        continue;
      }
      printed.index[static_cast<std::size_t>(c) * page.width + x] = index;
    }
  }
  return printed;
}

// The printer's first raster row on the sheet, 1/300 in from its top: the LaserJet puts the page's
// x = 0 at the landscape logical page's left edge (60 dots from the end of letter, 59 of A4) and
// inside the printable area (50 dots in); the DeskJet starts at the top; the others are not moved.
inline void expect_placed(const Job& job, PrinterModel printer, const PageFormat& page) {
  if (printer == PrinterModel::laserjet) {
    const int sheet_end = page.paper == Paper::a4 ? 3508 - 59 : 3300 - 60;
    EXPECT_EQ(job.origin_x, 0);
    EXPECT_EQ(job.origin_y + page.width * 300 / page.x_dpi, sheet_end);
    EXPECT_GE(job.origin_y, 50);
  } else {
    EXPECT_EQ(job.origin_x, 0);
    EXPECT_EQ(job.origin_y, 0);
  }
}

// The commands a job must start with, data and rows aside.
inline std::vector<std::string> expected_set_up(PrinterModel printer, const PageFormat& page) {
  const std::string size = page.paper == Paper::a4 ? "26" : "2";
  const std::string resolution = "*t" + std::to_string(page.x_dpi) + "R";
  const std::string width = "*r" + std::to_string(page.height) + "S";
  switch (printer) {
    case PrinterModel::laserjet: return {"E", "&l" + size + "A", "&l0O", resolution, width, "*p0X"};
    case PrinterModel::deskjet500c:
      return {"E", "&l" + size + "A", "&l0O", resolution, "*r-3U", width, "*b2M", "*p0X", "*p0Y", "*r1A"};
    case PrinterModel::paintjet: return {"E", resolution, page.colours > 2 ? "*r3U" : "*r1U", width, "*b1M", "*r0A"};
    case PrinterModel::thinkjet: return {"E", width, "*rA"};
    default: break;
  }
  return {};
}

// The compression methods a printer's rows may come in: the LaserJet II and the ThinkJet none,
// the DeskJet PackBits, the PaintJet run-length; each may fall back to plain rows.
inline std::vector<int> allowed_methods(PrinterModel printer) {
  if (printer == PrinterModel::deskjet500c) return {0, 2};
  if (printer == PrinterModel::paintjet) return {0, 1};
  return {0};
}

// Checks a job against the page's pixels and returns it decoded: its set-up, rows, methods,
// placement and end (raster end, FF, reset).
inline Job expect_job_prints(const std::string& bytes, PrinterModel printer, const PageFormat& page,
                      const std::vector<std::uint8_t>& pixels) {
  Job job = decode(bytes);
  EXPECT_EQ(job.error, "");
  const std::vector<std::string> set_up = expected_set_up(printer, page);
  EXPECT_THAT(std::vector<std::string>(job.commands.begin(), job.commands.begin() + std::min(job.commands.size(), set_up.size())),
              testing::ElementsAreArray(set_up));
  const std::vector<std::string> end = {"*rB", "FF", "E"};
  const std::size_t tail = std::min(job.commands.size(), end.size());
  EXPECT_THAT(std::vector<std::string>(job.commands.end() - static_cast<std::ptrdiff_t>(tail), job.commands.end()),
              testing::ElementsAreArray(end));
  EXPECT_EQ(std::count(job.commands.begin(), job.commands.end(), "E"), 2);
  EXPECT_EQ(std::count(job.commands.begin(), job.commands.end(), "FF"), 1);
  const std::vector<int> allowed = allowed_methods(printer);
  if (allowed.size() == 1) {
    EXPECT_THAT(job.commands, testing::Not(testing::Contains(testing::AllOf(testing::StartsWith("*b"), testing::EndsWith("M")))));
  }
  for (int method : job.row_methods) {
    if (method >= 0) {
      EXPECT_THAT(allowed, testing::Contains(method));
    }
  }
  if (printer != PrinterModel::deskjet500c) {
    EXPECT_THAT(job.row_methods, testing::Not(testing::Contains(-1))) << "no row skips";
  }
  expect_placed(job, printer, page);

  const Palette palette = palette_of(printer, page);
  const PrintedPage printed = page_of(job, page, palette);
  EXPECT_EQ(printed.outside, 0) << "dots off the page";
  EXPECT_LE(job.rows.size(), static_cast<std::size_t>(page.width));
  long differing = 0, ink = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const int expected = expected_index(palette, pixels[i], page.colours);
    ink += pixels[i] != 0;
    differing += printed.index[i] != expected;
  }
  EXPECT_GT(ink, 0);
  EXPECT_EQ(differing, 0) << "of " << ink << " ink pixels";
  return job;
}

}  // namespace pcl_test
