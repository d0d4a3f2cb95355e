// The program run end to end with a key script on standard input and no terminal: the console
// window then writes to standard output, so one stream shows every text in its order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "program_runner.h"

namespace {

using rize_test::ProgramResult;
using rize_test::RunOptions;

// Compared byte for byte with the program's output, so the spelling "Unfortuately" has to stay. No
// newline ends it: whatever the program writes next follows the ">" directly.
const std::string kNotice =
    "This version of RIZE (the print routine) is being provided\n"
    "as an upgrade to the version that came with your DEZA/DODIV.\n"
    "Unfortuately it does not support the command line features\n"
    "of the original software (channel selection, spreadsheet output).\n"
    "<hit any key to start>";

// The keys are the whole of standard input, so a run that asks for more than it was given meets
// the end of input.
ProgramResult run_rize(std::vector<std::string> arguments, std::string keys) {
  RunOptions options;
  options.arguments = std::move(arguments);
  options.keys = std::move(keys);
  return rize_test::run_program(RIZE_PROGRAM, options);
}

TEST(ProgramTest, NoticeThenKeyThenBanner) {
  // The space answers the notice, "y" the (y/n) question, and the return leaves the title empty.
  ProgramResult result = run_rize({RIZE_SOURCE_DIR "/samples/cells.vts"}, std::string(" y\r") + rize_test::kKeysClosingTheGraph);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error, "");
  // The screen is cleared and the cursor sent home, then four newlines and four spaces put the
  // box's corner at row 5, column 5.
  ASSERT_THAT(result.standard_output, testing::StartsWith(kNotice + "\x1b[2J\x1b[H\n\n\n\n    \u2554"));
  // Between the borders stand 15 + 19 + 17 = 51 columns.
  EXPECT_THAT(result.standard_output,
              testing::HasSubstr("    \u2551" + std::string(15, ' ') + "Battery Test Graphs" +
                                 std::string(17, ' ') + "\u2551\n"));
  EXPECT_THAT(result.standard_output, testing::HasSubstr("\u255D\n\n\n\nInitializing ...\n"));
}

TEST(ProgramTest, WithoutADisplayTheGraphicsErrorTakesAKeyAndOneMoreEndsTheRun) {
  const std::string keys = " y\r";
  ProgramResult result = run_rize({RIZE_SOURCE_DIR "/samples/cells.vts"}, keys + rize_test::kKeysClosingTheGraph);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_THAT(result.standard_output,
              testing::EndsWith("\nGraphics error: Graphics hardware not detected\nPress any key continue:"));

  // "0" answers the printer selection and the space the graphics error, which leaves nothing for
  // the last wait.
  result = run_rize({RIZE_SOURCE_DIR "/samples/cells.vts"}, keys + "0 ");
  EXPECT_EQ(result.exit_status, 1) << "the second key is still awaited";
  EXPECT_THAT(result.standard_error, testing::HasSubstr("standard input ended"));
}

TEST(ProgramTest, OptionsAreAnsweredTogetherBeforeTheBannerClearsTheScreen) {
  // Two options give the message twice, with no newline between.
  ProgramResult result = run_rize({"-x", "/y"}, "k");
  EXPECT_THAT(result.standard_output,
              testing::StartsWith(kNotice + "Sorry no help availibleSorry no help availible\x1b[2J"));
}

TEST(ProgramTest, EndOfInputAtTheNoticeEndsWithStatusOne) {
  // With no keys at all, the first wait already fails.
  ProgramResult result = run_rize({}, "");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_output, kNotice);
  EXPECT_EQ(result.standard_error,
            "rize: standard input ended while the program was waiting for input\n");
}

}  // namespace
