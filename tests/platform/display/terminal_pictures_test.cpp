/*
 * Encodes frames as kitty and sixel terminal pictures, has external programs decode them, and
 * compares the result with the raster pixel by pixel. Both picture tests walk the same list of
 * frames and share one comparison, which differs only in its tolerance; their fixture owns the
 * temporary folder through which the encoded data reaches Python or ImageMagick. The remaining
 * tests run in memory: they check the room, screen size and enlargement for a table of terminals,
 * the enlarging of a frame, and the choice of protocol from a terminal's replies.
 */
#include "terminal_pictures.h"
#include "temporary_folder.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ppm_picture.h"
#include "presenter.h"
#include "raster.h"

namespace {

namespace fs = std::filesystem;

using Rgb = std::array<int, 3>;

// Unpacks a 0xRRGGBB palette entry into channels: 0xAA5500 becomes {170, 85, 0}.
Rgb ega(int colour) {
  const std::uint32_t rgb = kEgaPalette.at(static_cast<std::size_t>(colour));
  return {static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF), static_cast<int>(rgb & 0xFF)};
}

// The screen as the graph fills it: bars of all 16 colours, thin, thick and dashed lines across
// them, and a field of scattered colours that compresses badly, so the picture takes several chunks.
Raster screen_frame() {
  Raster frame(640, 480);
  // Both ends of a bar are inclusive, so 16 bars of 40 columns fill the width exactly: colour 15
  // covers columns 600 to 639.
  for (int colour = 0; colour < 16; ++colour) frame.draw(Bar{colour * 40, 0, colour * 40 + 39, 239, colour});
  frame.draw(Segment{0, 0, 639, 479, 0xFFFF, 1, 15});
  frame.draw(Segment{0, 479, 639, 0, 0xF0F0, 3, 14});
  frame.draw(Segment{0, 300, 639, 300, 0xFFFF, 1, 9});
  frame.draw(Segment{600, 250, 600, 479, 0xCCCC, 1, 4});
  // The fixed seed gives the same field on every run, and unsigned arithmetic makes the overflow
  // wrap in a defined way.
  std::uint32_t seed = 1;
  for (int y = 320; y < 480; ++y) {
    for (int x = 0; x < 320; ++x) {
      seed = seed * 1103515245u + 12345u;
      // Bits 16 to 19 are used because the lowest four bits of such a generator repeat every 16
      // steps, which would compress well. The first pixel gets 1103527590 >> 16 = 16838, whose low
      // four bits are 6.
      frame.plot(x, y, static_cast<int>(seed >> 16 & 0x0F));
    }
  }
  return frame;
}

// A small frame whose pixels run through the 16 colours in turn, row after row.
Raster counting_frame(int width, int height) {
  Raster frame(width, height);
  for (int y = 0; y < height; ++y) {
    // The count carries on from row to row: at width 13 the second row starts with colour 13, so a
    // shifted or repeated row shows up as a difference.
    for (int x = 0; x < width; ++x) frame.plot(x, y, (x + width * y) % 16);
  }
  return frame;
}

struct FrameCase {
  std::string name;
  Raster frame;
};

// The heights cover whole and partial sixel bands of six rows: 480 is 80 full bands, 7 leaves one
// row over, and 3 and 1 do not fill a band. The kitty test also needs these frames to produce all
// three base64 endings, so changing one can upset that check.
std::vector<FrameCase> frames() {
  return {{"640 x 480 screen", screen_frame()},
          {"13 x 7", counting_frame(13, 7)},
          {"1 x 1", counting_frame(1, 1)},
          {"2 x 1", counting_frame(2, 1)},
          {"5 x 3", counting_frame(5, 3)}};
}

// Where the decoded picture first differs from the frame; empty when it shows every pixel in its
// EGA colour. `rgb_at` gives the decoded colour of (x, y); channels may be off by `tolerance`.
template <typename RgbAt>
std::string first_difference(const Raster& frame, RgbAt rgb_at, int tolerance) {
  // Scans row by row and stops at the first mismatch, so that comparing the result with "" prints
  // the offending pixel when a test fails.
  for (int y = 0; y < frame.page_height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      const Rgb want = ega(frame.at(x, y));
      const Rgb got = rgb_at(x, y);
      for (std::size_t channel = 0; channel < 3; ++channel) {
        // A channel that is off by exactly `tolerance` still passes.
        if (std::abs(got[channel] - want[channel]) > tolerance) {
          return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") of colour " +
                 std::to_string(frame.at(x, y)) + " is " + std::to_string(got[0]) + "," + std::to_string(got[1]) +
                 "," + std::to_string(got[2]);
        }
      }
    }
  }
  return {};
}

class TerminalPicturesTest : public testing::Test {
 protected:
  fs::path write_file(const std::string& name, const std::string& bytes) {
    fs::path path = directory_ / name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before another program reads it. A later frame using the same name replaces the
    // contents.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  // The bytes that Python's own base64 (strict) and zlib make of `text`; none when either rejects it.
  std::optional<std::string> base64_zlib_decoded(const std::string& text) {
    const fs::path path = write_file("payload.txt", text);
    // The path stands between single quotes in the shell command, so it may hold spaces but no
    // single quote. Error output is dropped; failure is recognised by the exit status alone.
    const std::string command =
        "python3 -c 'import base64, sys, zlib; "
        "sys.stdout.buffer.write(zlib.decompress(base64.b64decode(open(sys.argv[1]).read(), validate=True)))' '" +
        path.string() + "' 2>/dev/null";
    // The pointer closes the pipe on an early exit; its deleter is not run for a null pointer, so
    // a failed popen needs no closing.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(popen(command.c_str(), "r"), pclose);
    if (!in) return std::nullopt;
    std::string bytes;
    std::array<char, 65536> buffer;
    std::size_t count = 0;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0) bytes.append(buffer.data(), count);
    // Releasing the pointer first keeps the pipe from being closed twice. Python exits with a
    // non-zero status on an exception, and whatever it had written by then is discarded.
    if (pclose(in.release()) != 0) return std::nullopt;
    return bytes;
  }

 private:
  // Must stay declared before `directory_`, which is initialised from it.
  const rize_test::TemporaryFolder temporary_folder_{"terminal-pictures"};
  const fs::path directory_ = temporary_folder_.path();
};

// One kitty graphics command: the keys before ';' and the base64 after it.
struct KittyChunk {
  std::string control;
  std::string payload;
};

// The commands `ESC _G control ; payload ESC \` that make up `output`; none when anything else
// is in it.
std::optional<std::vector<KittyChunk>> kitty_chunks(const std::string& output) {
  std::vector<KittyChunk> chunks;
  std::size_t at = 0;
  // Empty output yields an empty list, not nullopt, so callers have to check for that separately.
  while (at < output.size()) {
    if (output.compare(at, 3, "\x1b_G") != 0) return std::nullopt;
    const std::size_t end = output.find("\x1b\\", at);
    const std::size_t semicolon = output.find(';', at);
    // A semicolon beyond the terminator belongs to a later command, which means this one has none
    // of its own.
    if (end == std::string::npos || semicolon == std::string::npos || semicolon > end) return std::nullopt;
    // For `ESC _Gm=0;QUJD ESC \` the semicolon is at 6 and the terminator at 11: the control is
    // the 3 characters from 3, the payload the 4 from 7, and the next command would start at 13.
    chunks.push_back({output.substr(at + 3, semicolon - at - 3), output.substr(semicolon + 1, end - semicolon - 1)});
    at = end + 2;
  }
  return chunks;
}

// "a=T,f=24" as {a: T, f: 24}; a repeated key counts as malformed and yields an empty map.
std::map<std::string, std::string> kitty_keys(const std::string& control) {
  std::map<std::string, std::string> keys;
  std::size_t at = 0;
  for (;;) {
    // With no further comma, find gives npos and min turns it into the end of the text. In
    // "a=T,f=24" the first pair ends at 3, the second at 8, the size, which ends the loop.
    const std::size_t end = std::min(control.find(',', at), control.size());
    const std::string pair = control.substr(at, end - at);
    const std::size_t equals = pair.find('=');
    // A piece without '=' also counts as malformed, which includes an empty control string and the
    // empty piece after a trailing comma.
    if (equals == std::string::npos || !keys.emplace(pair.substr(0, equals), pair.substr(equals + 1)).second) {
      return {};
    }
    if (end == control.size()) return keys;
    at = end + 1;
  }
}

TEST_F(TerminalPicturesTest, KittyPictureIsTheFrameInChunksOfRgbThroughZlibAndBase64) {
  std::set<std::size_t> paddings;
  for (const FrameCase& frame_case : frames()) {
    SCOPED_TRACE(frame_case.name);
    const Raster& frame = frame_case.frame;
    const std::optional<std::vector<KittyChunk>> chunks = kitty_chunks(kitty_picture(frame));
    ASSERT_TRUE(chunks.has_value());
    ASSERT_FALSE(chunks->empty());

    const std::map<std::string, std::string> first_keys = kitty_keys(chunks->front().control);
    // Comparing whole maps catches extra and missing keys as well as wrong values, whatever their
    // order. `m` is 1 while more chunks follow.
    const std::map<std::string, std::string> wanted_keys = {
        {"a", "T"}, {"f", "24"}, {"s", std::to_string(frame.width())}, {"v", std::to_string(frame.page_height())},
        {"o", "z"}, {"q", "2"},  {"m", chunks->size() == 1 ? "0" : "1"}};
    EXPECT_EQ(first_keys, wanted_keys);

    std::string data;
    for (std::size_t i = 0; i < chunks->size(); ++i) {
      SCOPED_TRACE("chunk " + std::to_string(i));
      const KittyChunk& chunk = (*chunks)[i];
      const bool last = i + 1 == chunks->size();
      // The first chunk's keys were checked above; later ones carry nothing but `m`.
      if (i > 0) {
        EXPECT_EQ(chunk.control, last ? "m=0" : "m=1");
      }
      // The protocol allows at most 4096 encoded bytes in a chunk.
      EXPECT_LE(chunk.payload.size(), 4096u);
      if (!last) {
        EXPECT_FALSE(chunk.payload.empty());
        EXPECT_EQ(chunk.payload.size() % 4, 0u) << "only the last chunk may end inside a base64 group";
      }
      // The chunks are slices of a single base64 text around a single zlib stream, so they are
      // joined before decoding.
      data += chunk.payload;
    }
    // Counts the trailing '=' signs: for "QQ==" the last other character is at 1, giving 4 - 1 - 1
    // = 2.
    paddings.insert(data.size() - data.find_last_not_of('=') - 1);

    const std::optional<std::string> rgb = base64_zlib_decoded(data);
    ASSERT_TRUE(rgb.has_value());
    // Rows are packed without padding, 13 x 7 pixels making 273 bytes; the exact size also keeps
    // the indexing below in bounds.
    ASSERT_EQ(rgb->size(), static_cast<std::size_t>(frame.width()) * frame.page_height() * 3);
    auto rgb_at = [&rgb, &frame](int x, int y) {
      const std::size_t at = (static_cast<std::size_t>(y) * frame.width() + x) * 3;
      // The casts matter where char is signed: 0xAA would otherwise read as -86 instead of 170.
      return Rgb{static_cast<unsigned char>((*rgb)[at]), static_cast<unsigned char>((*rgb)[at + 1]),
                 static_cast<unsigned char>((*rgb)[at + 2])};
    };
    EXPECT_EQ(first_difference(frame, rgb_at, 0), "");

    // Three chunks are the fewest that include a middle one, the only kind that must say just
    // `m=1`.
    if (frame.width() == 640) {
      EXPECT_GE(chunks->size(), 3u) << "the screen takes a first, middle and last chunk";
    } else {
      EXPECT_EQ(chunks->size(), 1u) << "a small picture fits in one chunk";
    }
  }
  // The ending depends on the compressed length modulo 3, so a change in compression can fail this
  // check while every picture is still right.
  EXPECT_EQ(paddings, (std::set<std::size_t>{0, 1, 2})) << "the frames cover every base64 ending";
}

TEST_F(TerminalPicturesTest, SixelPictureShowsTheFrameInTheEgaColours) {
  for (const FrameCase& frame_case : frames()) {
    SCOPED_TRACE(frame_case.name);
    const Raster& frame = frame_case.frame;
    const std::string sixel = sixel_picture(frame);
    // Keeps the two-byte introducer and terminator from overlapping, and `size() - 2` below from
    // wrapping round.
    ASSERT_GE(sixel.size(), 4u);
    EXPECT_EQ(sixel.substr(0, 2), "\x1bP");
    EXPECT_EQ(sixel.substr(sixel.size() - 2), "\x1b\\");

    const fs::path path = write_file("picture.six", sixel);
    // ImageMagick 6.9 writes a sixel picture straight to PPM all black; through PNG it is right.
    const std::optional<Picture> picture =
        picture_from_command("convert 'sixel:" + path.string() + "' png:- | convert png:- -depth 8 ppm:-");
    ASSERT_TRUE(picture.has_value());
    // `rgb_at` reads three samples for each pixel.
    ASSERT_EQ(picture->channels, 3);
    ASSERT_EQ(picture->width, frame.width());
    ASSERT_EQ(picture->height, frame.page_height());
    auto rgb_at = [&picture](int x, int y) {
      const std::uint8_t* sample = picture->at(x, y);
      return Rgb{sample[0], sample[1], sample[2]};
    };
    // Sixel colours are whole percents: AA comes back as AB, 55 as 54.
    EXPECT_EQ(first_difference(frame, rgb_at, 3), "");
  }
}

// Terminals of every kind of size: at the screen's size and above, below it by fractions, and far
// below; the room their whole cells give a picture above the last row, the screen the graph is
// drawn for there (0 x 0: the symbols picture), and the factor a screen of 640 x 480 is enlarged by.
struct TerminalSizeCase {
  const char* terminal;
  int columns, rows, pixel_width, pixel_height;
  PictureSize room;
  // Width and height are capped separately, so a room of 720 x 414 gets a screen of 640 x 414.
  PictureSize screen;
  // 0 means that the full 640 x 480 screen does not fit even at its own size.
  int enlargement;
};
// The rooms follow from whole-pixel cells: 1384 x 1044 pixels for 230 x 80 cells make cells of 6 x
// 13, so the room is 230 * 6 = 1380 by 79 * 13 = 1027. The enlargement is the smaller whole
// quotient: 3840 / 640 = 6 and 2475 / 480 = 5 give 5.
const TerminalSizeCase kTerminalSizes[] = {
    {"kitty 100 x 31", 100, 31, 900, 620, {900, 600}, {640, 480}, 1},
    {"exactly the screen above the last row", 80, 31, 640, 496, {640, 480}, {640, 480}, 1},
    {"a large desktop", 240, 60, 1920, 1080, {1920, 1062}, {640, 480}, 2},
    {"xterm 230 x 80 of 6 x 13", 230, 80, 1384, 1044, {1380, 1027}, {640, 480}, 2},
    {"a wall of 4 x 5 screens", 320, 100, 3840, 2500, {3840, 2475}, {640, 480}, 5},
    {"80 x 24 cells of 9 x 18", 80, 24, 720, 440, {720, 414}, {640, 414}, 0},
    {"xterm 80 x 24 with its border", 80, 24, 484, 316, {480, 299}, {480, 299}, 0},
    {"kitty's first window", 64, 19, 640, 400, {640, 378}, {640, 378}, 0},
    {"one pixel short each way", 80, 30, 639, 479, {560, 435}, {560, 435}, 0},
    {"the smallest screen that holds the texts", 80, 21, 320, 210, {320, 200}, {320, 200}, 0},
    {"one pixel row too few", 80, 21, 320, 209, {320, 180}, {0, 0}, 0},
    {"a tiny terminal", 10, 3, 100, 60, {100, 40}, {0, 0}, 0},
    {"two pixels", 2, 2, 2, 2, {2, 1}, {0, 0}, 0},
};

TEST(ScreenSizeTest, TheGraphIsDrawnForTheRoomAboveTheLastRowAndNeverMadeSmaller) {
  const Raster screen(640, 480);
  for (const TerminalSizeCase& c : kTerminalSizes) {
    SCOPED_TRACE(c.terminal);
    const PictureSize room = picture_room(c.columns, c.rows, c.pixel_width, c.pixel_height);
    EXPECT_EQ(room, c.room);
    EXPECT_EQ(screen_for_room(room), c.screen);
    EXPECT_EQ(enlargement_in_room(screen, room), c.enlargement);
    // A screen drawn for the room fits it as it is.
    if (c.screen.width > 0) {
      EXPECT_GE(enlargement_in_room(Raster(c.screen.width, c.screen.height), room), 1);
    }
  }
  // A room of 0 x 0 stands for an unknown size, not a tiny one: it gets the full screen at factor
  // 1, whereas a known room that is too small gets a 0 x 0 screen.
  const PictureSize unknown = picture_room(80, 24, 0, 0);
  EXPECT_EQ(unknown, (PictureSize{0, 0}));
  EXPECT_EQ(screen_for_room(unknown), (PictureSize{640, 480})) << "a terminal that does not tell its pixels";
  EXPECT_EQ(enlargement_in_room(screen, unknown), 1);
}

TEST(ScreenSizeTest, AnEnlargedFrameMakesEveryPixelASquareOfItsColour) {
  // Unequal sides and unevenly placed colours make swapped or mirrored axes visible.
  Raster frame(3, 2);
  frame.plot(0, 0, 14);
  frame.plot(2, 1, 2);
  frame.plot(1, 1, 15);
  const Raster enlarged = enlarged_frame(frame, 3);
  ASSERT_EQ(enlarged.width(), 9);
  ASSERT_EQ(enlarged.page_height(), 6);
  for (int y = 0; y < 6; ++y) {
    // Integer division leads back to the source pixel: columns 6 to 8 and rows 3 to 5 all map to
    // (2, 1), colour 2.
    for (int x = 0; x < 9; ++x) EXPECT_EQ(enlarged.at(x, y), frame.at(x / 3, y / 3)) << x << ", " << y;
  }
}

TEST(TerminalGraphicsTest, ChoosesFromTheRecordedReplies) {
  struct ReplyCase {
    const char* terminal;
    const char* kitty_reply;
    const char* device_attributes;
    TerminalGraphics graphics;
  };
  // An OK from kitty wins even when sixel is offered too; otherwise sixel needs a parameter that
  // is exactly 4, after the first one. The first names the terminal's class, so "?4;6" does not
  // count while "?62;4" does.
  const ReplyCase cases[] = {
      {"kitty 0.26.5", "i=31;OK", "?62", TerminalGraphics::kitty},
      {"kitty that also has sixel", "i=31;OK", "?63;1;2;4", TerminalGraphics::kitty},
      {"xterm default", "", "?64;1;2;6;9;15;16;17;18;21;22;28", TerminalGraphics::none},
      {"xterm -ti vt340", "", "?63;1;2;4;6;9;15;16;22;28", TerminalGraphics::sixel},
      {"sixel as the first feature", "", "?62;4", TerminalGraphics::sixel},
      {"sixel as the last feature", "", "?64;1;2;6;4", TerminalGraphics::sixel},
      {"tmux 3.3a", "", "?1;2", TerminalGraphics::none},
      {"silent terminal", "", "", TerminalGraphics::none},
      {"kitty protocol refused", "i=31;EINVAL:unsupported format", "?62;1;2", TerminalGraphics::none},
      {"kitty protocol refused, sixel there", "i=31;ENODATA:no data", "?63;1;4", TerminalGraphics::sixel},
      {"kitty reply without a message", "i=31", "?62", TerminalGraphics::none},
      {"14 and 64 are not 4", "", "?64;14;41;44", TerminalGraphics::none},
      {"VT132 class 4 is not sixel", "", "?4;6", TerminalGraphics::none},
  };
  for (const ReplyCase& reply : cases) {
    EXPECT_EQ(terminal_graphics(reply.kitty_reply, reply.device_attributes), reply.graphics) << reply.terminal;
  }
}

}  // namespace
