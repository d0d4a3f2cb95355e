#include "printer_catalogue.h"

#include <algorithm>
#include <array>
#include <utility>

#include "pcl_sheets.h"

// Each language's encoder, made in the language's own file.
std::unique_ptr<RasterEncoder> make_epson9_encoder(PrinterModel);
std::unique_ptr<RasterEncoder> make_epson24_encoder(PrinterModel);
std::unique_ptr<RasterEncoder> make_x24_encoder(PrinterModel);
std::unique_ptr<RasterEncoder> make_pcl_encoder(PrinterModel);
std::unique_ptr<VectorEncoder> make_hpgl_encoder(PrinterModel);
std::unique_ptr<VectorEncoder> make_postscript_encoder(PrinterModel);
std::unique_ptr<RasterEncoder> make_pcx_encoder(PrinterModel);

namespace {

// The sheets of each model. Dot-matrix printers print on continuous forms, narrow or wide; the
// LaserJet and the DeskJet on letter and A4, the PaintJet and the ThinkJet on letter; the 7475A takes
// A, B, A4 and A3 sheets, the 7585B also A2, C, D and E; the LaserJet III's HP-GL/2 letter, legal
// and A4; PostScript letter and A4. The PCX bitmap is no sheet.
constexpr Paper kForms[] = {Paper::continuous, Paper::wide_continuous};
constexpr Paper kLetterAndA4[] = {Paper::letter, Paper::a4};
constexpr Paper kLetter[] = {Paper::letter};
constexpr Paper k7475aSheets[] = {Paper::letter, Paper::ansi_b, Paper::a4, Paper::a3};
constexpr Paper k7585bSheets[] = {Paper::letter, Paper::ansi_b, Paper::a4,     Paper::a3,
                                  Paper::a2,     Paper::ansi_c, Paper::ansi_d, Paper::ansi_e};
constexpr Paper kLaserJet3Sheets[] = {Paper::letter, Paper::legal, Paper::a4};
constexpr Paper kNoSheet[] = {Paper::none};

constexpr SpokenModel kDotMatrix[] = {{PrinterModel::same_for_all, kForms}};
constexpr SpokenModel kPclPrinters[] = {{PrinterModel::laserjet, kLetterAndA4},
                                        {PrinterModel::deskjet500c, kLetterAndA4},
                                        {PrinterModel::paintjet, kLetter},
                                        {PrinterModel::thinkjet, kLetter}};
constexpr SpokenModel kPenPlotters[] = {{PrinterModel::hp7475a, k7475aSheets}, {PrinterModel::hp7585b, k7585bSheets}};
constexpr SpokenModel kHpgl2Printers[] = {{PrinterModel::laserjet3, kLaserJet3Sheets}};
constexpr SpokenModel kPostScriptPages[] = {{PrinterModel::same_for_all, kLetterAndA4}};
constexpr SpokenModel kPcxPicture[] = {{PrinterModel::same_for_all, kNoSheet}};

// PCL and HP-GL/2 inside PCL set the sheet by its PCL number: each of their sheets must have one.
constexpr bool pcl_knows_sheets(std::span<const SpokenModel> models) {
  for (const SpokenModel& model : models) {
    for (Paper paper : model.papers) {
      if (!pcl_sheet(paper)) return false;
    }
  }
  return true;
}
static_assert(pcl_knows_sheets(kPclPrinters) && pcl_knows_sheets(kHpgl2Printers));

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
    {PrinterLanguage::epson9, "epson9", RasterLanguage{make_epson9_encoder, 1}, kDotMatrix,
     raw_pages("Epson 9-pin", kEscP9CommandSets)},
    // The same for 24-pin (LQ class) printers.
    {PrinterLanguage::epson24, "epson24", RasterLanguage{make_epson24_encoder, 1}, kDotMatrix,
     raw_pages("Epson 24-pin", kEscP24CommandSets)},
    // IBM Proprinter X24 with AGM off: 24-dot graphics, in bands of whole passes of its 24 pins.
    {PrinterLanguage::x24, "x24", RasterLanguage{make_x24_encoder, 24}, kDotMatrix,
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
    {PrinterLanguage::postscript, "postscript", VectorLanguage{make_postscript_encoder}, kPostScriptPages,
     QueueDocument{"application/postscript", "PostScript", {}}},
    // ZSoft PCX, version 5, RLE per scan line: 2 colours (1 bit, 1 plane), 16 (1 bit, 4 planes) or
    // 256 (8 bits, palette at the end). The paper is written white and the ink black.
    {PrinterLanguage::pcx, "pcx", RasterLanguage{make_pcx_encoder, 1}, kPcxPicture,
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
  return std::ranges::find(language.models, model, &SpokenModel::model) != language.models.end();
}

bool takes_paper(const PrinterLanguageEntry& language, PrinterModel model, Paper paper) {
  const auto spoken = std::ranges::find(language.models, model, &SpokenModel::model);
  return spoken != language.models.end() && std::ranges::find(spoken->papers, paper) != spoken->papers.end();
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
