#include "terminal_pictures.h"

#include <sixel.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "presenter.h"

namespace {

// The kitty protocol takes the picture's base64 in chunks of at most this many characters.
constexpr std::size_t kKittyChunkSize = 4096;

// The frame holds colour numbers 0..15; anything above is taken modulo 16 so that it stays
// inside the palette.
std::uint32_t rgb_of(std::uint8_t colour) { return kEgaPalette[colour & 0x0F]; }

// The frame as RGB rows, three bytes a pixel.
std::vector<unsigned char> rgb_rows(const Raster& frame) {
  std::vector<unsigned char> rgb;
  rgb.reserve(static_cast<std::size_t>(frame.width()) * static_cast<std::size_t>(frame.page_height()) * 3);
  for (int y = 0; y < frame.page_height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      const std::uint32_t colour = rgb_of(frame.at(x, y));
      rgb.push_back(static_cast<unsigned char>(colour >> 16));
      rgb.push_back(static_cast<unsigned char>(colour >> 8));
      rgb.push_back(static_cast<unsigned char>(colour));
    }
  }
  return rgb;
}

// `bytes` as a zlib stream; empty when zlib fails.
std::vector<unsigned char> zlib_compressed(const std::vector<unsigned char>& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<unsigned char> compressed(size);
  if (compress2(compressed.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) !=
      Z_OK) {
    return {};
  }
  compressed.resize(size);
  return compressed;
}

// `bytes` in base64 with the standard alphabet and '=' padding.
std::string base64(const std::vector<unsigned char>& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16 |
                                static_cast<std::uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
    text.push_back(kAlphabet[group >> 18 & 0x3F]);
    text.push_back(kAlphabet[group >> 12 & 0x3F]);
    text.push_back(kAlphabet[group >> 6 & 0x3F]);
    text.push_back(kAlphabet[group & 0x3F]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    text.push_back(kAlphabet[group >> 18 & 0x3F]);
    text.push_back(kAlphabet[group >> 12 & 0x3F]);
    text.push_back(rest == 2 ? kAlphabet[group >> 6 & 0x3F] : '=');
    text.push_back('=');
  }
  return text;
}

// libsixel's write callback: appends the sixel bytes to the std::string at `text`.
int append_sixel(char* data, int size, void* text) {
  static_cast<std::string*>(text)->append(data, static_cast<std::size_t>(size));
  return size;
}

// Splits "a;b;c" at the semicolons.
std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t end = text.find(';');
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

PictureSize picture_room(int columns, int rows, int pixel_width, int pixel_height) {
  if (columns <= 0 || rows <= 0 || pixel_width <= 0 || pixel_height <= 0) return {0, 0};
  // A cell is the whole pixels the terminal's size holds for it; smaller than a pixel, it is one.
  const int cell_width = std::max(1, pixel_width / columns), cell_height = std::max(1, pixel_height / rows);
  return {cell_width * columns, cell_height * std::max(1, rows - 1)};
}

PictureSize screen_for_room(PictureSize room) {
  if (room.width <= 0 || room.height <= 0) return {kScreenWidth, kScreenHeight};
  if (room.width < kSmallestScreenWidth || room.height < kSmallestScreenHeight) return {0, 0};
  return {std::min(room.width, kScreenWidth), std::min(room.height, kScreenHeight)};
}

int enlargement_in_room(const Raster& frame, PictureSize room) {
  if (room.width <= 0 || room.height <= 0) return 1;
  return std::min(room.width / std::max(1, frame.width()), room.height / std::max(1, frame.page_height()));
}

Raster enlarged_frame(const Raster& frame, int scale) {
  Raster picture(frame.width() * scale, frame.page_height() * scale);
  for (int y = 0; y < picture.page_height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) picture.plot(x, y, frame.at(x / scale, y / scale));
  }
  return picture;
}

std::string kitty_picture(const Raster& frame) {
  const std::string data = base64(zlib_compressed(rgb_rows(frame)));
  std::string picture;
  std::size_t offset = 0;
  do {
    const std::size_t size = std::min(kKittyChunkSize, data.size() - offset);
    const bool last = offset + size == data.size();
    picture += "\x1b_G";
    if (offset == 0) {
      picture += "a=T,f=24,s=" + std::to_string(frame.width()) + ",v=" + std::to_string(frame.page_height()) +
                 ",o=z,q=2,";
    }
    picture += last ? "m=0;" : "m=1;";
    picture.append(data, offset, size);
    picture += "\x1b\\";
    offset += size;
  } while (offset < data.size());
  return picture;
}

std::string sixel_picture(const Raster& frame) {
  std::array<unsigned char, 16 * 3> palette{};
  for (std::size_t colour = 0; colour < kEgaPalette.size(); ++colour) {
    palette[colour * 3] = static_cast<unsigned char>(kEgaPalette[colour] >> 16);
    palette[colour * 3 + 1] = static_cast<unsigned char>(kEgaPalette[colour] >> 8);
    palette[colour * 3 + 2] = static_cast<unsigned char>(kEgaPalette[colour]);
  }
  // libsixel takes the pixels as a writable buffer of palette indices.
  std::vector<unsigned char> pixels;
  pixels.reserve(static_cast<std::size_t>(frame.width()) * static_cast<std::size_t>(frame.page_height()));
  for (int y = 0; y < frame.page_height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) pixels.push_back(frame.at(x, y) & 0x0F);
  }

  std::string picture;
  sixel_output_t* output = nullptr;
  if (SIXEL_FAILED(sixel_output_new(&output, append_sixel, &picture, nullptr))) return {};
  sixel_dither_t* dither = nullptr;
  if (SIXEL_FAILED(sixel_dither_new(&dither, 16, nullptr))) {
    sixel_output_unref(output);
    return {};
  }
  sixel_dither_set_palette(dither, palette.data());
  sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
  const SIXELSTATUS status = sixel_encode(pixels.data(), frame.width(), frame.page_height(), 0, dither, output);
  sixel_dither_unref(dither);
  sixel_output_unref(output);
  if (SIXEL_FAILED(status)) return {};
  // libsixel 1.10 starts a picture of fewer than six rows, a single band, with a graphics new
  // line ('-'), which would show it a band too low; a single band has no other '-'.
  if (frame.page_height() < 6) std::erase(picture, '-');
  return picture;
}

TerminalGraphics terminal_graphics(std::string_view kitty_reply, std::string_view device_attributes) {
  const std::size_t message = kitty_reply.find(';');
  if (message != std::string_view::npos && kitty_reply.substr(message + 1) == "OK") return TerminalGraphics::kitty;

  // The first parameter is the terminal's class (62, 63, 64; 4 there is a VT132, not sixel);
  // the ones after it are its features, where 4 is sixel graphics.
  if (device_attributes.starts_with('?')) device_attributes.remove_prefix(1);
  const std::vector<std::string_view> parameters = fields(device_attributes);
  for (std::size_t i = 1; i < parameters.size(); ++i) {
    if (parameters[i] == "4") return TerminalGraphics::sixel;
  }
  return TerminalGraphics::none;
}
