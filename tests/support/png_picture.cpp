/*
 * Turns a raster into an 8-bit palette PNG through libpng. Pixels are stored as indices into a
 * 16-entry colour table that is written ahead of the rows. Failing to open the file or to set up
 * libpng gives false, as does an error libpng raises while writing.
 */
#include "png_picture.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The EGA palette, colours 0 to 15.
constexpr unsigned char kPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

}  // namespace

bool write_png(const Raster& raster, const std::string& path, bool paper_white) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng reports a fatal error in the calls below by jumping back here, with setjmp then
  // returning non-zero.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(raster.width()), static_cast<png_uint_32>(raster.rows()), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (int i = 0; i < 16; ++i) palette[i] = {kPalette[i][0], kPalette[i][1], kPalette[i][2]};
  // Only the table changes, not the pixels: index 0 shows as white and index 15 as black.
  if (paper_white) palette[0] = {0xFF, 0xFF, 0xFF}, palette[15] = {0x00, 0x00, 0x00};
  png_set_PLTE(png, info, palette, 16);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(raster.width()));
  for (int y = 0; y < raster.rows(); ++y) {
    // Picture row 0 is raster row top(). The mask keeps each index inside the table: 0x12 becomes
    // 2.
    for (int x = 0; x < raster.width(); ++x) row[static_cast<std::size_t>(x)] = raster.at(x, raster.top() + y) & 15;
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}
