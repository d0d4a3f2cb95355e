#include "install_printer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "bgiprt.h"
#include "console_helpers.h"
#include "graphics.h"
#include "program.h"
#include "runtime.h"
#include "select_printer.h"

char installed_driver_names[INSTALLED_DRIVER_CAPACITY][20] = {};
std::int16_t installed_driver_numbers[INSTALLED_DRIVER_CAPACITY] = {};
std::int16_t installed_driver_count = -1;
std::int16_t printer_driver_number = -1;

namespace {

// Where the test load of a plotter or PostScript driver writes, since a vector plot is not
// cancelled; the file is removed again.
constexpr char kVectorScratchFile[] = "VECTBGI.$$$";
// Set while the test load may have the scratch file on disk, for the exit clean-up.
volatile sig_atomic_t scratch_file_in_use = 0;

// Removes `path` only when it is a regular file: never a directory, a device, a pipe or a link.
// Async-signal-safe.
void remove_regular_file(const char* path) {
  struct stat entry {};
  if (lstat(path, &entry) == 0 && S_ISREG(entry.st_mode)) unlink(path);
}

// Removes the name `path` when it is a regular file or a symbolic link (whose target stays): never
// a directory, a device or a pipe that happens to have the name.
void remove_file_name(const char* path) {
  struct stat entry {};
  if (lstat(path, &entry) == 0 && (S_ISREG(entry.st_mode) || S_ISLNK(entry.st_mode))) unlink(path);
}

// The scratch file may be written when its name is free or holds a regular file of one link (an
// earlier run's scratch file); a directory, link, pipe or device of that name, or a file that
// shares its data with another name, is never written through.
bool scratch_file_usable() {
  struct stat entry {};
  if (lstat(kVectorScratchFile, &entry) != 0) return true;
  return S_ISREG(entry.st_mode) && entry.st_nlink == 1;
}

void open_device() {
  int driver = printer_driver_number;
  int mode = printer_params.printer_mode;
  initgraph(&driver, &mode, program_directory.c_str());
}

}  // namespace

std::int16_t install_printer() {
  if (installed_driver_count == -1) {
    installed_driver_count = 0;
    for (char* name : installed_driver_names) name[0] = '\0';
  }
  printer_params = select_printer();
  if (printer_params.printer_name[0] == '\0') return -1;

  int found = -1;
  for (int i = 0; i < INSTALLED_DRIVER_CAPACITY; ++i) {
    if (std::strcmp(printer_params.printer_name, installed_driver_names[i]) == 0) found = i;
  }
  if (found >= 0) {
    printer_driver_number = installed_driver_numbers[found];
  } else {
    if (installed_driver_count == INSTALLED_DRIVER_CAPACITY) {
      std::fputs("Too many printers installed.  Start program over.", stdout);
      return -1;
    }
    printer_driver_number = static_cast<std::int16_t>(installuserdriver(printer_params.printer_name, nullptr));
    if (std::strcmp(printer_params.printer_name, "EP9PIN") == 0) {
      RIZE_ASSERT(registerbgidriver(EP9PIN_driver) >= 0, "PRNDRV", 1113);
    }
    char* entry = installed_driver_names[installed_driver_count];
    const std::size_t length = std::min(std::strlen(printer_params.printer_name), sizeof installed_driver_names[0] - 1);
    std::memcpy(entry, printer_params.printer_name, length);
    entry[length] = '\0';
    installed_driver_numbers[installed_driver_count] = printer_driver_number;
    ++installed_driver_count;
  }
  return load_printer_driver();
}

std::int16_t load_printer_driver() {
  // With the scratch file's name taken by something else, the test load writes nothing and tells.
  const bool scratch_blocked = printer_params.vector_output && !scratch_file_usable();
  if (printer_params.vector_output) {
    bgiprt_clear_config();
    bgiprt_set_output_file(kVectorScratchFile);
    scratch_file_in_use = !scratch_blocked;
  } else if (printer_params.pcx_output) {
    bgiprt_set_pcx_output(printer_params.pcx_width, printer_params.pcx_height, printer_params.pcx_colours,
                          printer_params.pcx_file_name);
  }
  open_device();
  if (int result = graphresult(); result != grOk) {
    scratch_file_in_use = 0;
    std::fputs("Error loading printer driver.\n", stdout);
    std::printf("%s\n", grapherrormsg(result));
    wait_for_key();
    return -1;
  }
  if (!printer_params.vector_output || scratch_blocked) bgiprt_cancel_plot();
  closegraph();
  if (printer_params.vector_output) {
    if (!scratch_blocked) remove_regular_file(kVectorScratchFile);
    scratch_file_in_use = 0;
  } else if (printer_params.pcx_output) {
    remove_file_name(printer_params.pcx_file_name);
  }
  long objects = 0, raster_k = 0;
  unsigned passes = 0;
  int status = bgiprt_read_status(&objects, &raster_k, &passes);
  if (scratch_blocked) status = BGIPRT_OPEN_ERROR;
  if (status == 0) return 0;
  std::printf("%s\n", bgiprt_status_text(status));
  return static_cast<std::int16_t>(status);
}

void remove_interrupted_scratch_file() {
  if (!scratch_file_in_use) return;
  scratch_file_in_use = 0;
  remove_regular_file(kVectorScratchFile);
}

void open_printer_device() {
  bgiprt_clear_config();
  if (printer_params.file_output) bgiprt_set_output_file(printer_params.file_name);
  if (printer_params.pcx_output) {
    bgiprt_set_pcx_output(printer_params.pcx_width, printer_params.pcx_height, printer_params.pcx_colours,
                          printer_params.pcx_file_name);
  }
  open_device();
  RIZE_ASSERT(graphresult() == grOk, "PRNDRV", 1147);
}
