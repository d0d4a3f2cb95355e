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

// How a page in the language goes to a CUPS queue: as a document of a type that CUPS converts for
// whatever printer the queue has, or, with no type, as the printer's own bytes (a raw job), which
// print only where the queue's printer takes the language.
struct QueueDocument {
  std::string_view format;  // the MIME type of the document; empty for a raw job
  std::string_view pages;   // what its pages are called to the user: "HP PCL"
  // The command sets of the printers that take the language, as a printer's IEEE 1284 device ID
  // names them (its CMD: list).
  std::span<const std::string_view> command_sets;
};

// A model the language is spoken for, and the sheets its encoder prints that model's pages on.
struct SpokenModel {
  PrinterModel model;
  std::span<const Paper> papers;
};

struct PrinterLanguageEntry {
  PrinterLanguage language;
  std::string_view name;  // as driver files write it
  std::variant<RasterLanguage, VectorLanguage> encoder;
  // The models the language is spoken for; only PrinterModel::same_for_all where the language
  // alone says how to print.
  std::span<const SpokenModel> models;
  QueueDocument queue_document;
};

std::span<const PrinterLanguageEntry> printer_languages();
const PrinterLanguageEntry& printer_language(PrinterLanguage language);
// The language of that name; none when no language is so named.
const PrinterLanguageEntry* printer_language_named(std::string_view name);
// True when `language` is spoken for `model`.
bool speaks_for(const PrinterLanguageEntry& language, PrinterModel model);
// True when `language` prints pages of `model` on `paper`: a driver mode of any other sheet is
// refused, so that no page is printed on a sheet its encoder does not know.
bool takes_paper(const PrinterLanguageEntry& language, PrinterModel model, Paper paper);

// Model names as driver files write them: "-" for PrinterModel::same_for_all.
std::string_view printer_model_name(PrinterModel model);
std::optional<PrinterModel> printer_model_named(std::string_view name);
