/*
 * Checks how command-line arguments are split into options and a file name, and how the program
 * finds its own folder. Each row of the first test gets a fresh fake console and an argv beginning
 * with the program's name. Options show up only as screen text and the file name only as the
 * return value, so both are compared.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fake_console.h"
#include "program.h"

namespace {

struct ArgumentsCase {
  const char* name;
  std::vector<const char*> arguments;  // after argument 0
  // No value means that no file name was given; an empty string is an argument that was given, and
  // it still replaces an earlier "cells".
  std::optional<std::string> file_name;
  int option_messages;
};

TEST(ArgumentsTest, OptionsAreAnsweredAndTheLastOtherArgumentIsTheFileName) {
  const std::vector<ArgumentsCase> cases = {
      {"none", {}, std::nullopt, 0},
      {"one file", {"cells"}, "cells", 0},
      {"two options", {"-x", "/y"}, std::nullopt, 2},
      {"two files: the second", {"first", "second.vts"}, "second.vts", 0},
      {"an empty argument counts", {"cells", ""}, "", 0},
      {"options around a file", {"-h", "cells", "/?"}, "cells", 2},
      {"a lone dash is an option", {"cells", "-"}, "cells", 1},
      {"an absolute path is a file name", {"/home/me/cells.vts", "/x"}, "/home/me/cells.vts", 1},
      {"options run together read as a path", {"cells", "/x/y"}, "/x/y", 0},
  };
  for (const ArgumentsCase& c : cases) {
    rize_test::FakeConsole fake("");
    std::vector<const char*> argv = {"rize"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(scan_arguments(static_cast<int>(argv.size()), argv.data()), c.file_name) << c.name;
    std::string messages;
    for (int i = 0; i < c.option_messages; ++i) messages += "Sorry no help availible";
    EXPECT_EQ(fake.io.screen, messages) << c.name;
  }
}

TEST(ProgramDirectoryTest, IsTheRunningProgramsFolderWithItsSlash) {
  char real[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", real), nullptr);
  // The argument is deliberately wrong, so a match shows that the path came from the running
  // process.
  std::string path = running_program_path("not-the-path");
  EXPECT_EQ(path, real);
  EXPECT_EQ(directory_of("/opt/rize/lib/rize/rize"), "/opt/rize/lib/rize/");
  EXPECT_EQ(directory_of("rize"), "");
  EXPECT_EQ(directory_of("/rize"), "/");
}

}  // namespace
