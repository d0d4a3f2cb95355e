#include "install_printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bgiprt.h"
#include "console_helpers.h"
#include "console_print_reporter.h"
#include "graphics.h"
#include "output.h"
#include "output_names.h"
#include "program.h"
#include "runtime.h"
#include "select_printer.h"

char installed_driver_names[INSTALLED_DRIVER_CAPACITY][20] = {};
std::int16_t installed_driver_numbers[INSTALLED_DRIVER_CAPACITY] = {};
std::int16_t installed_driver_count = -1;
std::int16_t printer_driver_number = -1;

namespace {

// Where the test load of a plotter or PostScript driver writes, since a vector plot is not
// cancelled: a file of this name that the run makes new in the current folder, and removes again.
// Where the folder takes no new file, or something of that name is there already (the user's own
// file, a link, an earlier run's file), it is a file of no name in the user's runtime or temporary
// folder instead, and what has the name is never touched.
constexpr char kVectorScratchFile[] = "VECTBGI.$$$";

// The scratch file this run made in the current folder, for its removal by the test
// load and by the exit clean-up. `in_use` is set once the record is complete.
struct ScratchFile {
  volatile sig_atomic_t in_use = 0;
  dev_t device = 0;
  ino_t inode = 0;
};
ScratchFile scratch_file;

// Removes the scratch file, but only while its name still names the file this run made: never
// what has taken the name since. Async-signal-safe.
void remove_scratch_file() {
  ScratchFile& scratch = scratch_file;
  if (!scratch.in_use) return;
  std::atomic_signal_fence(std::memory_order_acquire);
  scratch.in_use = 0;
  if (path_names_file(kVectorScratchFile, scratch.device, scratch.inode)) unlink(kVectorScratchFile);
}

// Notes the scratch file open as `fd` for its removal; false (and nothing noted) when it cannot be
// told apart.
bool note_scratch_file(int fd) {
  struct stat opened {};
  if (fstat(fd, &opened) != 0) return false;
  ScratchFile& scratch = scratch_file;
  scratch.in_use = 0;
  scratch.device = opened.st_dev;
  scratch.inode = opened.st_ino;
  std::atomic_signal_fence(std::memory_order_release);
  scratch.in_use = 1;
  return true;
}

// Opens the scratch file for the test load and notes it for its removal: -1 when no scratch file
// can be had. Signals wait until the exit clean-up knows of a new file, so that none leaves it behind.
int open_scratch_file() {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  int fd = open(kVectorScratchFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd >= 0 && !note_scratch_file(fd)) {
    unlink(kVectorScratchFile);
    close(fd);
    fd = -1;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return fd >= 0 ? fd : open_unnamed_private_file();
}

// Closes the test load's scratch file and removes it.
void close_scratch_file(int fd) {
  if (fd < 0) return;
  remove_scratch_file();
  close(fd);
}

// Registers the driver held in the program, so that it needs no driver file; a refusal is an
// assertion failure whose expression names the driver's image by the driver's name.
void register_held_driver() {
  if (registerbgidriver(held_driver_image) >= 0) return;
  const std::string expression = std::string("registerbgidriver(") + held_driver_name + "_driver) >= 0";
  console::assertion_failed(expression.c_str(), "PRNDRV", 1113);
}

// Every device the dialogue opens, the test load's included, reports to the console.
void open_device() {
  set_print_reporter(&console_print_reporter());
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
    if (std::strcmp(printer_params.printer_name, held_driver_name) == 0) register_held_driver();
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
  // Without a scratch file, a vector driver's test load writes nothing and tells.
  int scratch = -1;
  if (printer_params.vector_output) {
    scratch = open_scratch_file();
    bgiprt_clear_config();
    if (scratch >= 0) bgiprt_set_output_descriptor(scratch);
  } else if (printer_params.pcx_output) {
    bgiprt_set_pcx_output(printer_params.pcx_width, printer_params.pcx_height, printer_params.pcx_colours,
                          printer_params.pcx_file_name);
  }
  open_device();
  if (int result = graphresult(); result != grOk) {
    close_scratch_file(scratch);
    std::fputs("Error loading printer driver.\n", stdout);
    std::printf("%s\n", grapherrormsg(result));
    wait_for_key();
    return -1;
  }
  if (scratch < 0) bgiprt_cancel_plot();
  closegraph();
  close_scratch_file(scratch);
  long objects = 0, raster_k = 0;
  unsigned passes = 0;
  int status = bgiprt_read_status(&objects, &raster_k, &passes);
  const bool scratch_missing = printer_params.vector_output && scratch < 0;
  // The picture's file is only looked at: one that cannot be written offers no print.
  const bool picture_unwritable =
      printer_params.pcx_output && !output_name_writable(printer_params.pcx_file_name);
  if (status == 0 && (scratch_missing || picture_unwritable)) status = BGIPRT_OPEN_ERROR;
  if (status == 0) return 0;
  std::printf("%s\n", bgiprt_status_text(status));
  return static_cast<std::int16_t>(status);
}

void remove_interrupted_scratch_file() { remove_scratch_file(); }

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
