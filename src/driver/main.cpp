#include <cstdio>

#include "console.h"
#include "program.h"

// The notice, one key (any key), then the run.
int main(int argument_count, char** arguments) {
  std::fputs(
      "This version of RIZE (the print routine) is being provided\n"
      "as an upgrade to the version that came with your DEZA/DODIV.\n"
      "Unfortuately it does not support the command line features\n"
      "of the original software (channel selection, spreadsheet output).\n"
      "<hit any key to start>",
      stdout);
  console::console().read_key();
  run_sequence(argument_count, arguments);
  return 0;
}
