// Makes the printer driver files from the table of drivers and modes: NAME.BGI for each driver in
// the output folder, and a source file holding the EP9PIN driver's image for the program.
//
// printer_drivers TABLE OUTPUT_FOLDER IMAGE_SOURCE
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver_file.h"
#include "generated_file.h"

namespace {

// Pixels across `inches` at `dpi`, rounded down; the table's inches are given to four places, so
// the small allowance keeps 10.60 in at 300 dpi from becoming 3179.
int pixels(double inches, int dpi) { return static_cast<int>(std::floor(inches * dpi + 1e-6)); }

std::vector<DriverDescription> read_table(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw Failure(path + ": cannot be read");
  std::vector<DriverDescription> drivers;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, language, model, paper;
    int mode = 0, x_dpi = 0, y_dpi = 0, colours = 0;
    double long_inches = 0, short_inches = 0;
    std::string rest;
    const std::string at = path + ":" + std::to_string(number) + ": ";
    if (!(fields >> name >> mode >> language >> model >> long_inches >> short_inches >> x_dpi >> y_dpi >> colours >>
          paper) ||
        (fields >> rest)) {
      throw Failure(at + "a line needs ten fields");
    }
    const PrinterLanguageEntry* spoken = printer_language_named(language);
    if (!spoken) throw Failure(at + "unknown language " + language);
    std::optional<PrinterModel> printer = printer_model_named(model);
    if (!printer || !speaks_for(*spoken, *printer)) {
      throw Failure(at + "language " + language + " has no model " + model);
    }
    std::optional<Paper> sheet = paper_named(paper);
    if (!sheet) throw Failure(at + "unknown paper " + paper);
    if (drivers.empty() || drivers.back().name != name) drivers.push_back({name, {}});
    PageFormat page{pixels(long_inches, x_dpi), pixels(short_inches, y_dpi), x_dpi, y_dpi, colours, *sheet, mode};
    drivers.back().modes.push_back({mode, spoken->language, *printer, page});
  }
  return drivers;
}

std::string image_source(const std::string& text) {
  std::string source =
      "// Made by tools/printer_drivers.cpp from drivers/printers.table: the EP9PIN driver held in the program.\n"
      "#include \"bgiprt.h\"\n\nconst unsigned char EP9PIN_driver[] =\n";
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    source += "    \"" + text.substr(at, end - at) + "\\n\"\n";
    at = end + 1;
  }
  return source + "    ;\n";
}

}  // namespace

int main(int argument_count, char** arguments) {
  return run_table_maker("printer_drivers", [&] {
    if (argument_count != 4) throw Failure("usage: printer_drivers TABLE OUTPUT_FOLDER IMAGE_SOURCE");
    for (const DriverDescription& driver : read_table(arguments[1])) {
      const std::string text = driver_file_text(driver);
      // Every file must read back as it was meant: the table cannot make a driver the kit refuses.
      if (!read_driver_file(text, driver.name)) throw Failure(arguments[1] + (": driver " + driver.name + " is not valid"));
      if (driver.name == "EP9PIN") {
        write_generated_file(arguments[3], image_source(text));
      } else {
        write_generated_file(std::string(arguments[2]) + "/" + driver.name + ".BGI", text);
      }
    }
    return 0;
  });
}
