// Feeds arbitrary bytes to the test-results reader as a ".vts" file and runs both passes: the
// first (header, body count, the charge-curve question) and the second (the readings table).
//
// A file the program refuses ends the run through fatal_error, which the program's own definition
// turns into an exit. This executable defines fatal_error itself, so that the refusal comes back
// here as an exception and the next input can be tried; the driver library, which holds the
// program's definition, is not linked at all. Anything else going wrong (a crash, a sanitizer
// report, a broken invariant of the results object) stops the fuzzer with the input saved.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "console_helpers.h"
#include "fake_console.h"
#include "private_folder.h"
#include "results_file.h"

namespace {

// What fatal_error throws; only this harness catches it.
struct FileRefused {};

// The folder this process writes its input file into: made once, private, its path lower case
// (digits and lower-case letters only), as the reader turns a name to lower case before opening
// it.
std::string input_folder;
std::string input_path;

void remove_input_file() {
  if (!input_path.empty()) ::unlink(input_path.c_str());
  if (!input_folder.empty()) ::rmdir(input_folder.c_str());
}

[[noreturn]] void give_up(const char* what) { fuzz_support::give_up("results_fuzzer", what); }

void make_input_folder() {
  input_folder = fuzz_support::make_private_folder("results_fuzzer", "rize-fuzz-");
  input_path = input_folder + "/fuzz.vts";
  std::atexit(remove_input_file);
}

void write_input_file(const std::uint8_t* data, std::size_t size) {
  int fd = ::open(input_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) give_up("cannot create the input file");
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) give_up("cannot write the input file");
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  if (::close(fd) != 0) give_up("cannot close the input file");
}

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "results_fuzzer: broken invariant: %s\n", what);
  std::abort();
}

// What the rest of the program relies on, however the reading ended.
void check_invariants(const TestResults& results) {
  check(results.num_data_records <= NUMBERRECORDS, "num_data_records <= NUMBERRECORDS");
  check(results.info_line_count >= 0 && results.info_line_count <= INFO_LINE_COUNT,
        "0 <= info_line_count <= INFO_LINE_COUNT");
  for (const auto& line : results.info_lines) {
    check(std::memchr(line, '\0', INFO_LINE_LENGTH) != nullptr,
          "every information line ends within INFO_LINE_LENGTH characters");
  }
}

}  // namespace

void fatal_error(std::string_view /*message*/) { throw FileRefused{}; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (input_folder.empty()) make_input_folder();
  write_input_file(data, size);

  // The first byte belongs to the file's first line, which the reader skips; it also answers the
  // charge-curve question. The reader asks at most one question; the spare keys keep a second
  // read from ending the process, which would show up as the fuzz target exiting.
  const char answer = size > 0 && (data[0] & 1) ? 'y' : 'n';
  rize_test::FakeConsole fake(std::string(16, answer));

  auto results = std::make_unique<TestResults>();
  try {
    results->read_test_results(input_path);
    results->process_readings();
  } catch (const FileRefused&) {
  }
  check_invariants(*results);
  return 0;
}
