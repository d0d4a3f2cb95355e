#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "console.h"
#include "ports_setting.h"
#include "run_sequence.h"
#include "terminal_streams.h"

namespace {

// Standard input, output or error closed by the caller (`>&-`) gets /dev/null opened the wrong way
// round in its place: no file the program opens later can take its number (and receive the texts
// meant for standard output), and reading or writing it still fails as on a closed one.
void keep_standard_streams_taken() {
  for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    const int placeholder = open("/dev/null", stream == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (placeholder >= 0 && placeholder != stream) {
      dup2(placeholder, stream);
      close(placeholder);
    }
  }
}

// A run whose standard output could not be written (closed, a full disk) ends with status 1,
// however it ends (a refused file too), so that a caller knows its texts were lost. Registered
// first, this runs after every other clean-up at exit.
void end_with_status_1_if_output_was_lost() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
  std::fputs("rize: standard output could not be written\n", stderr);
  _exit(1);
}

}  // namespace

// The ports setting's complaints, the notice, one key (any key), then the run.
int main(int argument_count, char** arguments) {
  keep_standard_streams_taken();
  console::filter_terminal_streams();
  std::atexit(end_with_status_1_if_output_was_lost);
  // Read once, before the notice, so that a line that cannot be read is told where it stays on
  // the screen until the key.
  const PortsSetting ports = load_ports_setting();
  for (const std::string& complaint : ports.complaints) std::fprintf(stderr, "%s\n", complaint.c_str());
  std::fputs(
      "This version of RIZE (the print routine) is being provided\n"
      "as an upgrade to the version that came with your DEZA/DODIV.\n"
      "Unfortuately it does not support the command line features\n"
      "of the original software (channel selection, spreadsheet output).\n"
      "<hit any key to start>",
      stdout);
  console::console().read_key();
  run_sequence(argument_count, arguments, ports.destinations);
  return 0;
}
