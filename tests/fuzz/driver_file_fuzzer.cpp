// Feeds arbitrary bytes to the printer driver-file reader, and through the printer kit's loader,
// which reads the file from disk and picks the mode asked for from the file's mode table.
//
// Every input is tried twice: as it is (where a random change nearly always breaks the check line,
// which must then refuse the file), and with its check line made right for the bytes before it, so
// that the reader's parsing of the lines themselves is reached. A file the reader takes must be
// exactly the text the kit writes for what it read: nothing it accepts is ambiguous or unchecked.
//
// The loader is then asked for modes through initgraph (a driver that loaded once keeps the text it
// loaded): those in the table, with and without the
// port and graph-shown bits, and modes it must refuse. Its graphics result must be what the file
// and the mode call for; an opened device has the mode's page, and its plot is cancelled, so that
// nothing is printed. Anything else going wrong (a crash, a sanitizer report, a broken check
// below) stops the fuzzer with the input saved.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bgiprt.h"
#include "kit_settings.h"
#include "driver_file.h"
#include "graphics.h"
#include "private_folder.h"

namespace {

constexpr std::string_view kCheckWord = "check ";

// The driver names the loader is asked for: the graphics library keeps at most ten installed user
// drivers for the whole run, so a fixed few are used. A file whose driver line names none of them
// is loaded as kOtherName.
constexpr std::array<const char*, 9> kKnownNames = {"HPLJ2", "HPLJA4", "PSBGI",  "BITMAP", "EP9CLR",
                                                    "HP7585", "X24",    "HPTJ",  "DJ500C"};
constexpr const char* kOtherName = "FUZZ";

// The folder this process writes its driver files into: private, its name chosen once; it is made
// for each input and removed after it, so that nothing is left behind however the fuzzer ends.
std::string driver_folder;
std::string written_file;
std::string cancelled_output;
// Where the kit keeps the output settings the loads below give it.
KitSettings kit_settings;

void remove_files() {
  if (!written_file.empty()) ::unlink(written_file.c_str());
  written_file.clear();
  if (!driver_folder.empty()) ::rmdir(driver_folder.c_str());
}

[[noreturn]] void give_up(const char* what) { fuzz_support::give_up("driver_file_fuzzer", what); }

void make_driver_folder() {
  driver_folder = fuzz_support::make_private_folder("driver_file_fuzzer", "rize-driver-fuzz-");
  cancelled_output = driver_folder + "/cancelled.out";
}

void write_driver_file(const std::string& name, std::string_view text) {
  if (!written_file.empty()) ::unlink(written_file.c_str());
  written_file = driver_folder + "/" + name + ".BGI";
  std::FILE* file = std::fopen(written_file.c_str(), "wb");
  if (!file) give_up("cannot create the driver file");
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) give_up("cannot write the driver file");
  if (std::fclose(file) != 0) give_up("cannot close the driver file");
}

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "driver_file_fuzzer: broken check: %s\n", what);
  std::abort();
}

// The text with its last line replaced by the right check line for what comes before it (or one
// added, when no line begins with the check word).
std::string with_right_check(std::string_view text) {
  std::size_t check_at = text.rfind(std::string("\n").append(kCheckWord));
  if (check_at != std::string_view::npos) {
    ++check_at;
  } else if (!text.starts_with(kCheckWord)) {
    check_at = text.size();
  } else {
    check_at = 0;
  }
  std::string body(text.substr(0, check_at));
  if (!body.empty() && body.back() != '\n') body += '\n';
  return body + driver_file_check_line(body);
}

// The name on the file's driver line, when it is one of the names the loader is asked for.
std::string loader_name(std::string_view text) {
  constexpr std::string_view kDriverLine = "RIZE printer driver\ndriver ";
  if (text.starts_with(kDriverLine)) {
    std::string_view rest = text.substr(kDriverLine.size());
    std::string_view named = rest.substr(0, rest.find('\n'));
    for (const char* known : kKnownNames) {
      if (named == known) return known;
    }
  }
  return kOtherName;
}

// What a taken file must hold, whatever its text.
void check_description(const DriverDescription& driver, std::string_view text, const std::string& name) {
  check(driver.name == name, "a taken file names the driver asked for");
  check(!driver.name.empty() && driver.name.size() <= kLongestDriverName, "the driver name has 1 to 19 characters");
  check(!driver.modes.empty(), "a taken file lists a mode");
  check(driver_file_text(driver) == text, "a taken file is exactly the text written for what was read");
  for (std::size_t i = 0; i < driver.modes.size(); ++i) {
    const DriverMode& mode = driver.modes[i];
    const PageFormat& page = mode.page;
    check(mode.number >= 0 && (mode.number & ~kModeNumberBits) == 0,
          "a mode number holds only the base mode bits, so that it can be asked for");
    check(page.mode == mode.number, "the page carries its mode's number");
    check(page.x_dpi >= 1 && page.y_dpi >= 1, "the resolutions are positive");
    if (mode.language == PrinterLanguage::pcx) {
      check(page.width == 0 && page.height == 0 && page.colours == 0, "a PCX mode leaves its page to its settings");
    } else {
      check(page.width >= 1 && page.width <= 32767 && page.height >= 1 && page.height <= 32767,
            "a page fits 16-bit coordinates");
      check(page.colours == 2 || page.colours == 4 || page.colours == 8 || page.colours == 16,
            "a printer has 2, 4, 8 or 16 colours");
    }
    for (std::size_t j = 0; j < i; ++j) check(driver.modes[j].number != mode.number, "no mode number twice");
  }
}

// A PCX picture for the loader to take, or none.
struct PcxPicture {
  unsigned width, height, colours;
};

// Opens driver `name` in `mode` from the driver folder, with `pcx` as the pending PCX picture and a
// pending output file; checks the result against what `driver` (the reader's verdict) calls for.
void check_loading(const std::string& name, const std::optional<DriverDescription>& driver, int mode,
                   const std::optional<PcxPicture>& pcx) {
  bgiprt_clear_config();
  if (pcx) check(bgiprt_set_pcx_output(pcx->width, pcx->height, pcx->colours, cancelled_output.c_str()) == 1,
                 "the PCX picture is taken");
  else check(bgiprt_set_output_file(cancelled_output.c_str()) == 1, "the output file is taken");

  int driver_number = installuserdriver(name.c_str(), nullptr);
  check(driver_number >= 0, "the driver is installed");
  int asked_mode = mode;
  initgraph(&driver_number, &asked_mode, driver_folder.c_str());
  const int result = graphresult();

  int expected = grOk;
  const DriverMode* chosen = nullptr;
  if (!driver) {
    expected = grInvalidDriver;
  } else {
    for (const DriverMode& m : driver->modes) {
      if (m.number == (mode & kModeNumberBits)) chosen = &m;
    }
    if (!chosen || mode < 0 || (mode & ~(kModeNumberBits | kPortBits | kGraphShownBit)) != 0) {
      expected = grInvalidMode;
    } else if (chosen->language == PrinterLanguage::pcx && (!pcx || pcx->width > 32767 || pcx->height > 32767)) {
      expected = grInvalidMode;
    }
  }
  check(result == expected, "the graphics result is what the file and the mode call for");
  if (result != grOk) {
    check(driver_number == result, "a refused driver gives its result in the driver number");
    if (result == grInvalidDriver) {
      check(std::string_view(grapherrormsg(result)) == "Invalid device driver file (" + name + ".BGI)",
            "a refused file is named in the message");
    }
    check(getmaxx() == 0 && graphresult() == grNoInitGraph, "no device is open after a refusal");
    return;
  }

  const PageFormat& page = chosen->page;
  const bool from_pcx = chosen->language == PrinterLanguage::pcx;
  const int width = from_pcx ? static_cast<int>(pcx->width) : page.width;
  const int height = from_pcx ? static_cast<int>(pcx->height) : page.height;
  const int colours = from_pcx ? static_cast<int>(pcx->colours) : page.colours;
  check(getmaxx() == width - 1 && getmaxy() == height - 1, "the device has the mode's page");
  check(getmaxcolor() == colours - 1, "the device has the mode's colours");
  int x_aspect = 0, y_aspect = 0;
  getaspectratio(&x_aspect, &y_aspect);
  check(x_aspect > 0 && y_aspect > 0, "the aspect ratio is positive");

  check(bgiprt_cancel_plot() == 1, "an open printer device's plot can be cancelled");
  closegraph();
  long objects = -1, raster_k = -1;
  unsigned passes = 1;
  check(bgiprt_read_status(&objects, &raster_k, &passes) == BGIPRT_OK, "a cancelled plot ends normally");
  check(objects == 0 && raster_k == 0 && passes == 0, "a cancelled plot of nothing has no figures");
  check(::access(cancelled_output.c_str(), F_OK) != 0, "a cancelled plot writes nothing");
}

// The modes to ask the loader for: every mode of the table, with the port and graph-shown bits, and
// modes it must refuse.
std::vector<int> modes_to_try(const std::optional<DriverDescription>& driver) {
  std::vector<int> modes = {-1, 0x80, 0x100 | 0x10};
  if (!driver) return {0x10};
  int missing = -1;
  for (int number = 0; number <= kModeNumberBits && missing < 0; ++number) {
    if ((number & ~kModeNumberBits) != 0) continue;  // not a mode number: it holds a port bit
    const bool listed = std::any_of(driver->modes.begin(), driver->modes.end(),
                                    [number](const DriverMode& m) { return m.number == number; });
    if (!listed) missing = number;
  }
  if (missing >= 0) modes.push_back(missing);
  for (const DriverMode& m : driver->modes) {
    modes.push_back(m.number);
    modes.push_back(m.number | kGraphShownBit);
    modes.push_back(m.number | kPortBits);
  }
  return modes;
}

void try_text(std::string_view text) {
  const std::string name = loader_name(text);
  for (const std::string& asked : {name, std::string(kOtherName), std::string()}) {
    std::optional<DriverDescription> driver = read_driver_file(text, asked);
    if (driver) check_description(*driver, text, asked);
  }

  // The kit keeps a driver file that loaded for the rest of the run; each input is a new run.
  forget_loaded_printer_drivers();
  std::optional<DriverDescription> driver = read_driver_file(text, name);
  write_driver_file(name, text);
  const std::vector<int> modes = modes_to_try(driver);
  const std::array<std::optional<PcxPicture>, 4> pictures = {
      std::nullopt, PcxPicture{640, 480, 16}, PcxPicture{1, 32767, 2}, PcxPicture{32768, 2, 256}};
  for (std::size_t i = 0; i < modes.size(); ++i) check_loading(name, driver, modes[i], pictures[i % pictures.size()]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (driver_folder.empty()) {
    make_driver_folder();
    use_printer_kit(kit_settings);
  } else if (::mkdir(driver_folder.c_str(), 0700) != 0) {
    give_up("cannot make the driver folder again");
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try_text(text);
  try_text(with_right_check(text));
  remove_files();
  return 0;
}
