#include "printer_catalogue.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr PrinterModel kSameForAll[] = {PrinterModel::same_for_all};
constexpr PrinterModel kPclPrinters[] = {PrinterModel::laserjet, PrinterModel::deskjet500c, PrinterModel::paintjet,
                                         PrinterModel::thinkjet};
constexpr PrinterModel kPenPlotters[] = {PrinterModel::hp7475a, PrinterModel::hp7585b};
constexpr PrinterModel kHpgl2Printers[] = {PrinterModel::laserjet3};

constexpr PrinterLanguageEntry kLanguages[] = {
    {PrinterLanguage::epson9, "epson9", RasterLanguage{[](PrinterModel) { return make_epson_encoder(9); }, 1}, kSameForAll},
    {PrinterLanguage::epson24, "epson24", RasterLanguage{[](PrinterModel) { return make_epson_encoder(24); }, 1},
     kSameForAll},
    {PrinterLanguage::x24, "x24", RasterLanguage{[](PrinterModel) { return make_x24_encoder(); }, kX24Pins}, kSameForAll},
    {PrinterLanguage::pcl, "pcl", RasterLanguage{make_pcl_encoder, 1}, kPclPrinters},
    {PrinterLanguage::hpgl, "hpgl", VectorLanguage{make_hpgl_encoder}, kPenPlotters},
    {PrinterLanguage::hpgl2, "hpgl2", VectorLanguage{make_hpgl_encoder}, kHpgl2Printers},
    {PrinterLanguage::postscript, "postscript", VectorLanguage{[](PrinterModel) { return make_postscript_encoder(); }},
     kSameForAll},
    {PrinterLanguage::pcx, "pcx", RasterLanguage{[](PrinterModel) { return make_pcx_encoder(); }, 1}, kSameForAll},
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
