// What the encoder tests share: a sink that keeps every byte written, a page drawn band by band
// into a raster encoder, as the kit does, and a language's encoder made and fed as the catalogue
// says.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "encoder.h"
#include "printer_catalogue.h"
#include "raster.h"

namespace kit_test {

class StringSink : public ByteSink {
 public:
  void write(const void* bytes, std::size_t count) override { data.append(static_cast<const char*>(bytes), count); }
  bool failed() const override { return false; }
  std::string data;
};

// The bytes `encoder` writes for `page` when `draw` draws into each band of `band_rows` rows.
template <typename Draw>
std::string encode_in_bands(RasterEncoder& encoder, const PageFormat& page, int band_rows, const Draw& draw) {
  StringSink sink;
  encoder.begin(page, sink);
  for (int top = 0; top < page.height; top += band_rows) {
    Raster band(page.width, page.height, top, band_rows);
    draw(band);
    encoder.band(band, sink);
  }
  encoder.end(sink);
  return sink.data;
}

// The catalogue's entry of a raster language; fails for a vector language.
inline const RasterLanguage* raster_language(PrinterLanguage language) {
  const auto* raster = std::get_if<RasterLanguage>(&printer_language(language).encoder);
  EXPECT_TRUE(raster) << printer_language(language).name << " is fed in bands";
  return raster;
}

// The multiple of rows that the kit's bands for a raster language have.
inline int band_rows_multiple(PrinterLanguage language) {
  const RasterLanguage* raster = raster_language(language);
  return raster ? raster->band_rows_multiple : 1;
}

// The encoder the catalogue makes for a raster language and model, as the kit makes it.
inline std::unique_ptr<RasterEncoder> raster_encoder(PrinterLanguage language,
                                                     PrinterModel model = PrinterModel::same_for_all) {
  const RasterLanguage* raster = raster_language(language);
  return raster ? raster->make(model) : nullptr;
}

// The encoder the catalogue makes for a vector language and model.
inline std::unique_ptr<VectorEncoder> vector_encoder(PrinterLanguage language,
                                                     PrinterModel model = PrinterModel::same_for_all) {
  const auto* vector = std::get_if<VectorLanguage>(&printer_language(language).encoder);
  EXPECT_TRUE(vector) << printer_language(language).name << " is given the drawing whole";
  return vector ? vector->make(model) : nullptr;
}

}  // namespace kit_test
