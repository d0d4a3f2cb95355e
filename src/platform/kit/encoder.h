// The kit's encoders: one per printer language or file format, each turning one printed page into
// the bytes that language needs. Raster encoders are handed the page in bands of whole rows, top
// to bottom; vector encoders are handed the drawing itself.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "primitives.h"
#include "raster.h"

// Where an encoder's bytes go: the kit's port or file. A failed write is remembered; the kit stops
// the job when it sees it.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(const void* bytes, std::size_t count) = 0;
  void write(std::string_view text) { write(text.data(), text.size()); }
  virtual bool failed() const = 0;
};

// The sheet a page is printed on.
enum class Paper { none, letter, legal, a4, a3, a2, ansi_b, ansi_c, ansi_d, ansi_e, continuous, wide_continuous };

// The printed page: its size in device pixels (landscape, x along the sheet's longer side), the
// resolution along x and along y, the colours (colour 0 is the paper, colours - 1 black ink), the
// sheet, and the driver's mode number without its port bits.
struct PageFormat {
  int width;
  int height;
  int x_dpi;
  int y_dpi;
  int colours;
  Paper paper;
  int mode;
};

// A raster language's encoder: begin, the page's bands of whole rows top to bottom, end.
class RasterEncoder {
 public:
  virtual ~RasterEncoder() = default;
  virtual void begin(const PageFormat& page, ByteSink& out) = 0;
  virtual void band(const Raster& band, ByteSink& out) = 0;
  virtual void end(ByteSink& out) = 0;
};

// A vector language's encoder: begin, the whole drawing, end.
class VectorEncoder {
 public:
  virtual ~VectorEncoder() = default;
  virtual void begin(const PageFormat& page, ByteSink& out) = 0;
  virtual void drawing(std::span<const Primitive> drawing, ByteSink& out) = 0;
  virtual void end(ByteSink& out) = 0;
};

// The printers whose language is spoken differently by different models; `same_for_all` where the
// language alone says how to print.
enum class PrinterModel { same_for_all, laserjet, deskjet500c, paintjet, thinkjet, hp7475a, hp7585b, laserjet3 };
