// What the encoder tests share: a sink that keeps every byte written, and a page drawn band by
// band into a raster encoder, as the kit does.
#pragma once

#include <string>

#include "encoder.h"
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
std::string encode_in_bands(Encoder& encoder, const PageFormat& page, int band_rows, const Draw& draw) {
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

}  // namespace kit_test
