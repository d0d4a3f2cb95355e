#include "header_keywords.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "console_helpers.h"

namespace {

enum class KeywordMatch { whole_word, word_start };

struct HeaderKeyword {
  std::string_view name;  // as the file writes it
  KeywordMatch match;
  bool per_channel;  // its first number names the channel, 0 or 1, its values are for
  // Reads the values of `line` into the keyword's field: the channel's when it is per channel.
  void (*read)(TestHeader& header, const char* line, unsigned channel);
  // The information line the keyword's line makes; none for a keyword that makes none.
  std::string (*info_line)(const char* line) = nullptr;
};

// The text after "desc " up to the line end, at most 80 characters.
void read_description(TestHeader& header, const char* line, unsigned /*channel*/) {
  const char* text = std::strlen(line) > 5 ? line + 5 : "";
  std::snprintf(header.description, sizeof header.description, "%s", text);
  remove_line_end(header.description);
}

// "Battery test. date: 06-14-93 09:30:15" becomes the information line
// "test. date: 06-14-93 09:30"; a line without both words shows what it has, uncut.
std::string test_date_line(const char* line) {
  char date[LINE_LENGTH] = "";
  char time[LINE_LENGTH] = "";
  const int words = std::sscanf(line, "%*s %*s %*s %80s %80s", date, time);
  std::string info = std::string("test. date: ") + date;
  if (words == 2) {
    info = info + " " + time;
    info.resize(info.size() - std::min<std::size_t>(3, info.size()));
  }
  return info;
}

// Reads the value after the channel number into the channel's `field`.
template <float (TestHeader::*field)[2]>
void read_channel_value(TestHeader& header, const char* line, unsigned channel) {
  std::sscanf(line, "%*s %*u %f", &(header.*field)[channel]);
}

const HeaderKeyword kHeaderKeywords[] = {
    // The file writes "identification: 02105", of which "02" is the version; any word that begins
    // with the keyword is taken for it.
    {"identification", KeywordMatch::word_start, false,
     [](TestHeader& header, const char* line, unsigned) { std::sscanf(line, "%*s %2hd", &header.version); }},
    {"serial_number", KeywordMatch::whole_word, false,
     [](TestHeader& header, const char* line, unsigned) { std::sscanf(line, "%*s %hu", &header.serial_number); }},
    {"desc", KeywordMatch::whole_word, false, read_description},
    {"channel", KeywordMatch::whole_word, true,
     [](TestHeader& header, const char* line, unsigned channel) {
       std::sscanf(line, "%*s %*u %hd", &header.channel_active[channel]);
     }},
    {"cut_off_voltage", KeywordMatch::whole_word, true, read_channel_value<&TestHeader::cut_off_voltage>},
    {"I_load", KeywordMatch::whole_word, true, read_channel_value<&TestHeader::I_load>},
    {"R_load", KeywordMatch::whole_word, true, read_channel_value<&TestHeader::R_load>},
    {"range", KeywordMatch::whole_word, true,
     [](TestHeader& header, const char* line, unsigned channel) {
       std::sscanf(line, "%*s %*u %f %f", &header.range_low[channel], &header.range_high[channel]);
     }},
    {"Battery", KeywordMatch::whole_word, false, nullptr, test_date_line},
};

const HeaderKeyword* keyword_named(std::string_view word) {
  for (const HeaderKeyword& keyword : kHeaderKeywords) {
    if (keyword.match == KeywordMatch::word_start ? word.starts_with(keyword.name) : word == keyword.name) {
      return &keyword;
    }
  }
  return nullptr;
}

}  // namespace

HeaderLine read_header_line(TestHeader& header, const char (&line)[LINE_LENGTH]) {
  char word[LINE_LENGTH];
  if (std::sscanf(line, "%80s", word) != 1) return {false, std::nullopt};
  const HeaderKeyword* keyword = keyword_named(word);
  if (!keyword) return {true, std::nullopt};
  unsigned short channel = 0;
  if (keyword->per_channel) {
    std::sscanf(line, "%*s %hu", &channel);
    if (channel >= 2) fatal_error("Test results file corupted, unable to proceed.");
  }
  if (keyword->read) keyword->read(header, line, channel);
  if (keyword->info_line) return {true, keyword->info_line(line)};
  return {true, std::nullopt};
}
