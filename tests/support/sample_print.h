// The built program printing the sample file into a file, as the print tests run it: the notice's
// key, no charge curve and an empty title; the dialogue's keys for the printer, its mode and the
// file; then the graphics error's key and the print. The file is read back whole.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "program_runner.h"
#include "source_printer_table.h"
#include "test_files.h"

namespace rize_test {

inline const std::string kSample = RIZE_SOURCE_DIR "/samples/cells.vts";
// The notice, no charge curve, an empty title: then the printer dialogue.
inline const std::string kUpToTheDialogue = " n\r";
// After the dialogue, with no display: the graphics error's key, then P at the text-form question.
// With no printer ready, the same two keys close the graph.
inline const std::string kPrint = " p";
// The modes the print tests choose, by their keys in the printers table's dialogue: PostScript on
// letter paper in two colours, and the PCX picture, whose size, colours and file are asked next.
inline const std::string kPostScript = dialogue_keys("PSBGI", 16);
inline const std::string kPcxPicture = dialogue_keys("BITMAP", 0);
// The menu of the output's destination, after a printer's mode: its prompt, and its key for a
// binary file, whose name is asked next.
inline const std::string kDestinationPrompt = "Select (0-5) >> ";
inline const std::string kBinaryFile = "5";
// PostScript, letter size in two colours, to a binary file named after it.
inline const std::string kPostScriptToFile = kPostScript + kBinaryFile;

struct SamplePrintOptions {
  std::string program = RIZE_PROGRAM;
  std::string sample = RIZE_SOURCE_DIR "/samples/cells.vts";  // relative to the folder, or absolute
  std::chrono::milliseconds time_limit{20000};
};

// The dialogue's keys for printing to the binary file `name` (after the printer and its mode).
inline std::string to_binary_file(const std::string& name) { return kBinaryFile + name + "\n"; }

// Prompts of a run on a terminal, each with the keys that answer it.
using PromptKeys = std::vector<std::pair<std::string, std::string>>;

// The dialogue's prompts up to the PostScript mode's binary file, each with its key; the file's
// name is asked next.
inline PromptKeys postscript_to_file_prompts() {
  PromptKeys prompts = dialogue_prompts("PSBGI", 16);
  prompts.emplace_back(kDestinationPrompt, kBinaryFile);
  return prompts;
}

// A run on a terminal: the notice's key, no charge curve and an empty title, then `dialogue` in the
// printer dialogue, then `after`.
inline PromptKeys prompts_through_the_dialogue(const PromptKeys& dialogue, const PromptKeys& after) {
  PromptKeys prompts = {{"<hit any key to start>", " "}, {"(y/n)? ", "n"}, {"Processing the test results \r\n", "\r"}};
  prompts.insert(prompts.end(), dialogue.begin(), dialogue.end());
  prompts.insert(prompts.end(), after.begin(), after.end());
  return prompts;
}

// The bytes the program printed into `file_name` in `folder` for `dialogue_keys`; the run must end
// well, with the plot's statistics, and the file must hold something.
inline std::string print_sample(const std::filesystem::path& folder, const std::string& dialogue_keys,
                                const std::string& file_name, const SamplePrintOptions& print = {}) {
  RunOptions options;
  options.arguments = {print.sample};
  options.keys = " n\r" + dialogue_keys + " p";
  options.working_directory = folder.string();
  options.time_limit = print.time_limit;
  const ProgramResult result = run_program(print.program, options);
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_THAT(result.standard_output, testing::HasSubstr("Plot statistics:"));
  // A binary file is named after the print, a PCX picture's file when it is chosen.
  EXPECT_THAT(result.standard_output, testing::AnyOf(testing::HasSubstr("Output written to " + file_name),
                                                     testing::HasSubstr("Output will go to " + file_name)));
  const std::string bytes = file_contents(folder / file_name);
  EXPECT_FALSE(bytes.empty()) << file_name << " holds nothing";
  return bytes;
}

}  // namespace rize_test
