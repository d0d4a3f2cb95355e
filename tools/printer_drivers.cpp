// Makes what the build takes from the printers table: NAME.BGI for each driver in the output
// folder but the one held in the program, a source file holding that driver's image and name, and
// a source file holding the table's text, which the program's printer dialogue is built from.
//
// printer_drivers TABLE OUTPUT_FOLDER SOURCE_FOLDER
#include <fstream>
#include <sstream>
#include <string>

#include "driver_file.h"
#include "generated_file.h"
#include "printer_table.h"

namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure(path + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `text` as a C++ string literal, a line of the text to a line of the source.
std::string literal(const std::string& text) {
  std::string source;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = std::min(text.find('\n', at), text.size());
    std::string line;
    for (char c : text.substr(at, end - at)) {
      if (c == '"' || c == '\\') line += '\\';
      line += c;
    }
    source += "    \"" + line + (end < text.size() ? "\\n" : "") + "\"\n";
    at = end + 1;
  }
  return source;
}

std::string held_driver_source(const std::string& name, const std::string& text) {
  return "// Made by tools/printer_drivers.cpp from drivers/printers.table: the driver held in the program.\n"
         "#include \"bgiprt.h\"\n\n"
         "const char held_driver_name[] = \"" + name + "\";\n\n"
         "const unsigned char held_driver_image[] =\n" + literal(text) + "    ;\n";
}

std::string table_text_source(const std::string& text) {
  return "// Made by tools/printer_drivers.cpp: the text of drivers/printers.table.\n"
         "extern const char printer_table_text[];\n\n"
         "const char printer_table_text[] =\n" + literal(text) + "    ;\n";
}

}  // namespace

int main(int argument_count, char** arguments) {
  return run_table_maker("printer_drivers", [&] {
    if (argument_count != 4) throw Failure("usage: printer_drivers TABLE OUTPUT_FOLDER SOURCE_FOLDER");
    const std::string table_path = arguments[1];
    const std::string table_text = file_text(table_path);
    PrinterTable table;
    try {
      table = read_printer_table(table_text);
    } catch (const PrinterTableFault& fault) {
      throw Failure(table_path + ": " + fault.what());
    }
    for (const DriverDescription& driver : table.drivers()) {
      const std::string text = driver_file_text(driver);
      // Every file must read back as it was meant: the table cannot make a driver the kit refuses.
      if (!read_driver_file(text, driver.name)) throw Failure(table_path + ": driver " + driver.name + " is not valid");
      if (driver.name == table.held_driver) {
        write_generated_file(std::string(arguments[3]) + "/held_driver.cpp", held_driver_source(driver.name, text));
      } else {
        write_generated_file(std::string(arguments[2]) + "/" + driver.name + ".BGI", text);
      }
    }
    write_generated_file(std::string(arguments[3]) + "/printer_table_text.cpp", table_text_source(table_text));
    return 0;
  });
}
