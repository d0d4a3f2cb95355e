#include "printer_catalogue.h"

#include <algorithm>
#include <array>
#include <utility>

// Each language's encoder, made in the language's own file.
std::unique_ptr<RasterEncoder> make_epson9_encoder(PrinterModel);
std::unique_ptr<RasterEncoder> make_epson24_encoder(PrinterModel);
std::unique_ptr<RasterEncoder> make_x24_encoder(PrinterModel);
std::unique_ptr<RasterEncoder> make_pcl_encoder(PrinterModel);
std::unique_ptr<VectorEncoder> make_hpgl_encoder(PrinterModel);
std::unique_ptr<VectorEncoder> make_postscript_encoder(PrinterModel);
std::unique_ptr<RasterEncoder> make_pcx_encoder(PrinterModel);

namespace {

constexpr PrinterModel kSameForAll[] = {PrinterModel::same_for_all};
constexpr PrinterModel kPclPrinters[] = {PrinterModel::laserjet, PrinterModel::deskjet500c, PrinterModel::paintjet,
                                         PrinterModel::thinkjet};
constexpr PrinterModel kPenPlotters[] = {PrinterModel::hp7475a, PrinterModel::hp7585b};
constexpr PrinterModel kHpgl2Printers[] = {PrinterModel::laserjet3};

// The command sets printers name in their device IDs, by the languages the kit speaks. ESC/P
// printers of 24 pins and ESC/P 2 printers also take the 9-pin bit images.
constexpr std::string_view kEscP9CommandSets[] = {"ESCP9", "ESCP", "ESC/P", "ESCP2", "ESC/P2", "ESCPL2"};
constexpr std::string_view kEscP24CommandSets[] = {"ESCP", "ESC/P", "ESCP2", "ESC/P2", "ESCPL2"};
constexpr std::string_view kProprinterCommandSets[] = {"IBMPPR", "PPR", "PROPRINTER", "PPDS"};
constexpr std::string_view kPclCommandSets[] = {"PCL", "PCL3", "PCL3GUI", "PCL5", "PCL5E", "PCL5C"};
constexpr std::string_view kHpglCommandSets[] = {"HPGL", "HP-GL", "HPGL2", "HP-GL/2"};
// HP-GL/2 comes with PCL 5.
constexpr std::string_view kHpgl2CommandSets[] = {"HPGL2", "HP-GL/2", "PCL5", "PCL5E", "PCL5C"};

constexpr QueueDocument raw_pages(std::string_view pages, std::span<const std::string_view> command_sets) {
  return {"", pages, command_sets};
}

constexpr PrinterLanguageEntry kLanguages[] = {
    // Epson ESC/P bit images for 9-pin (FX class) printers; a page of more than two colours is
    // printed in the colour ribbon's passes.
    {PrinterLanguage::epson9, "epson9", RasterLanguage{make_epson9_encoder, 1}, kSameForAll,
     raw_pages("Epson 9-pin", kEscP9CommandSets)},
    // The same for 24-pin (LQ class) printers.
    {PrinterLanguage::epson24, "epson24", RasterLanguage{make_epson24_encoder, 1}, kSameForAll,
     raw_pages("Epson 24-pin", kEscP24CommandSets)},
    // IBM Proprinter X24 with AGM off: 24-dot graphics, in bands of whole passes of its 24 pins.
    {PrinterLanguage::x24, "x24", RasterLanguage{make_x24_encoder, 24}, kSameForAll,
     raw_pages("IBM Proprinter X24", kProprinterCommandSets)},
    // HP PCL raster graphics for the LaserJet, DeskJet 500C, PaintJet and ThinkJet.
    {PrinterLanguage::pcl, "pcl", RasterLanguage{make_pcl_encoder, 1}, kPclPrinters,
     raw_pages("HP PCL", kPclCommandSets)},
    // HP-GL for the 7475A and 7585B pen plotters.
    {PrinterLanguage::hpgl, "hpgl", VectorLanguage{make_hpgl_encoder}, kPenPlotters,
     raw_pages("HP-GL", kHpglCommandSets)},
    // HP-GL/2 inside PCL 5 for the LaserJet III.
    {PrinterLanguage::hpgl2, "hpgl2", VectorLanguage{make_hpgl_encoder}, kHpgl2Printers,
     raw_pages("HP-GL/2", kHpgl2CommandSets)},
    // PostScript (DSC 3.0), one landscape page on letter or A4, in decipoints; 2 colours or 16 greys.
    {PrinterLanguage::postscript, "postscript", VectorLanguage{make_postscript_encoder}, kSameForAll,
     QueueDocument{"application/postscript", "PostScript", {}}},
    // ZSoft PCX, version 5, RLE per scan line: 2 colours (1 bit, 1 plane), 16 (1 bit, 4 planes) or
    // 256 (8 bits, palette at the end). The paper is written white and the ink black.
    {PrinterLanguage::pcx, "pcx", RasterLanguage{make_pcx_encoder, 1}, kSameForAll,
     raw_pages("PCX", {})},
};

// Each language's row stands at its own place, so that a language finds its row directly.
constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < std::size(kLanguages); ++i) {
    if (static_cast<std::size_t>(kLanguages[i].language) != i) return false;
  }
  return true;
}
static_assert(rows_in_order());

constexpr std::pair<PrinterModel, std::string_view> kModelNames[] = {
    {PrinterModel::same_for_all, "-"},
    {PrinterModel::laserjet, "laserjet"},
    {PrinterModel::deskjet500c, "deskjet500c"},
    {PrinterModel::paintjet, "paintjet"},
    {PrinterModel::thinkjet, "thinkjet"},
    {PrinterModel::hp7475a, "7475a"},
    {PrinterModel::hp7585b, "7585b"},
    {PrinterModel::laserjet3, "laserjet3"},
};

}  // namespace

std::span<const PrinterLanguageEntry> printer_languages() { return kLanguages; }

const PrinterLanguageEntry& printer_language(PrinterLanguage language) {
  return kLanguages[static_cast<std::size_t>(language)];
}

const PrinterLanguageEntry* printer_language_named(std::string_view name) {
  for (const PrinterLanguageEntry& entry : kLanguages) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

bool speaks_for(const PrinterLanguageEntry& language, PrinterModel model) {
  return std::ranges::find(language.models, model) != language.models.end();
}

std::string_view printer_model_name(PrinterModel model) {
  for (const auto& [known, name] : kModelNames) {
    if (known == model) return name;
  }
  return "-";
}

std::optional<PrinterModel> printer_model_named(std::string_view name) {
  for (const auto& [model, model_name] : kModelNames) {
    if (model_name == name) return model;
  }
  return std::nullopt;
}
