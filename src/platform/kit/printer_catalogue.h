// The printer languages the kit speaks: for each, the name driver files give it, how its encoder
// is made and fed (raster in bands, or the drawing whole), and the printer models it tells apart.
// Driver files, the kit's printer device and the tool that makes the driver files all read this
// one table.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "encoder.h"

enum class PrinterLanguage { epson9, epson24, x24, pcl, hpgl, hpgl2, postscript, pcx };

// A raster language: its encoder takes bands whose heights are a multiple of `band_rows_multiple`.
struct RasterLanguage {
  std::unique_ptr<RasterEncoder> (*make)(PrinterModel model);
  int band_rows_multiple;
};

// A vector language: its encoder takes the drawing whole.
struct VectorLanguage {
  std::unique_ptr<VectorEncoder> (*make)(PrinterModel model);
};

struct PrinterLanguageEntry {
  PrinterLanguage language;
  std::string_view name;  // as driver files write it
  std::variant<RasterLanguage, VectorLanguage> encoder;
  // The models the language is spoken for; only PrinterModel::same_for_all where the language
  // alone says how to print.
  std::span<const PrinterModel> models;
};

std::span<const PrinterLanguageEntry> printer_languages();
const PrinterLanguageEntry& printer_language(PrinterLanguage language);
// The language of that name; none when no language is so named.
const PrinterLanguageEntry* printer_language_named(std::string_view name);
// True when `language` is spoken for `model`.
bool speaks_for(const PrinterLanguageEntry& language, PrinterModel model);

// Model names as driver files write them: "-" for PrinterModel::same_for_all.
std::string_view printer_model_name(PrinterModel model);
std::optional<PrinterModel> printer_model_named(std::string_view name);
