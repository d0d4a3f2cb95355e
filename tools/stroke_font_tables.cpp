// Converts Hershey fonts in the .jhf format into the C++ tables of font_data.h.
//
// Usage: stroke_font_tables OUTPUT.cpp OBJECT NAME FILE.jhf [OBJECT NAME FILE.jhf]...
//
// For each OBJECT NAME FILE, it defines `const StrokeFontData OBJECT` named NAME from the first 95
// glyphs of FILE, which are those of ASCII 32 to 126. Any fault in the input stops it with a
// message and exit status 1, and then it writes nothing.
//
// A .jhf file holds one record a glyph. A record is a 5-character glyph number and a 3-character
// vertex count, both right-aligned in their fields, then that many vertices of two characters
// each, every character standing for its code minus 'R'. The first vertex is the glyph's left and
// right extent; the others are points in x, y with y down, the pair " R" lifting the pen. A long
// record may go on over the following lines; the line breaks are not part of it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "generated_file.h"

namespace {

constexpr int kFirstCharacter = 32;
constexpr int kGlyphCount = 95;  // ASCII 32 to 126

// A fault in the input or the arguments; its text says where and what.

// One vertex of a record, still in the file's coordinates (x right, y down); pen-up vertices are
// folded into `starts_stroke` of the next one.
struct RawPoint {
  int x;
  int y;
  bool starts_stroke;
};

struct RawGlyph {
  int number;  // the Hershey glyph number; some files give the same one to every glyph
  int line;    // where its record starts, for messages
  int left;
  int right;
  std::vector<RawPoint> points;
};

// A glyph whose record gives extents that leave out part of its own drawing. Hershey's Roman
// triplex 'J' gives its right extent as 'J', the same as its left, so that it would have no
// width; 'Z' leaves it the same two units beside its drawing as the triplex 'I' has.
struct ExtentCorrection {
  int glyph_number;
  std::string_view given;
  std::string_view corrected;
};
constexpr ExtentCorrection kExtentCorrections[] = {{3010, "JJ", "JZ"}};

std::string where(const std::string& file, int line) {
  return file + ":" + std::to_string(line) + ": ";
}

// A number right-aligned in a fixed-width field: spaces, then at least one digit.
int field_number(std::string_view field, const std::string& context, const char* what) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  if (i == field.size()) throw Failure(context + "the " + what + " field is blank");
  int value = 0;
  for (; i < field.size(); ++i) {
    if (field[i] < '0' || field[i] > '9') {
      throw Failure(context + "the " + what + " field \"" + std::string(field) +
                    "\" is not a number");
    }
    value = value * 10 + (field[i] - '0');
  }
  return value;
}

// The coordinate that character `c` stands for; only printable characters other than the space
// stand for one.
int coordinate(char c, const std::string& context) {
  if (c <= ' ' || c > '~') {
    throw Failure(context + "character code " + std::to_string(static_cast<unsigned char>(c)) +
                  " stands for no coordinate");
  }
  return c - 'R';
}

std::vector<std::string> read_lines(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Failure(file + ": cannot be read");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (in.bad()) throw Failure(file + ": reading failed");
  return lines;
}

// Parses every record of the file, checking each strictly.
std::vector<RawGlyph> read_glyphs(const std::string& file) {
  const std::vector<std::string> lines = read_lines(file);
  std::vector<RawGlyph> glyphs;
  std::size_t next = 0;
  while (next < lines.size()) {
    const int line_number = static_cast<int>(next) + 1;
    const std::string context = where(file, line_number);
    const std::string& header = lines[next++];
    if (header.size() < 8)
      throw Failure(context + "the record is shorter than its 8-character header");
    RawGlyph glyph;
    glyph.number = field_number(std::string_view(header).substr(0, 5), context, "glyph number");
    glyph.line = line_number;
    const int vertex_count =
        field_number(std::string_view(header).substr(5, 3), context, "vertex count");
    if (vertex_count < 1) throw Failure(context + "the record has no extents vertex");

    const std::size_t wanted = 2 * static_cast<std::size_t>(vertex_count);
    std::string body = header.substr(8);
    while (body.size() < wanted) {
      if (next == lines.size()) {
        throw Failure(context + "the file ends inside the record: its vertex count is " +
                      std::to_string(vertex_count) + ", but it holds " +
                      std::to_string(body.size()) + " characters of the " + std::to_string(wanted) +
                      " that needs");
      }
      body += lines[next++];
    }
    if (body.size() > wanted) {
      throw Failure(context + "the record holds " + std::to_string(body.size()) +
                    " characters of vertices, but its vertex count " +
                    std::to_string(vertex_count) + " needs " + std::to_string(wanted));
    }

    std::string_view extents = std::string_view(body).substr(0, 2);
    for (const ExtentCorrection& correction : kExtentCorrections) {
      if (glyph.number == correction.glyph_number && extents == correction.given)
        extents = correction.corrected;
    }
    glyph.left = coordinate(extents[0], context);
    glyph.right = coordinate(extents[1], context);
    if (glyph.left > glyph.right)
      throw Failure(context + "the left extent lies right of the right extent");

    bool pen_up = true;
    for (std::size_t i = 2; i < wanted; i += 2) {
      const int vertex = static_cast<int>(i / 2);
      if (body[i] == ' ' && body[i + 1] == 'R') {
        if (pen_up)
          throw Failure(context + "vertex " + std::to_string(vertex) +
                        " lifts the pen where no stroke has begun");
        pen_up = true;
        continue;
      }
      const std::string vertex_context = context + "vertex " + std::to_string(vertex) + ": ";
      const RawPoint point{coordinate(body[i], vertex_context),
                           coordinate(body[i + 1], vertex_context), pen_up};
      if (point.x < glyph.left || point.x > glyph.right) {
        throw Failure(vertex_context + "x = " + std::to_string(point.x) +
                      " lies outside the glyph's extents " + std::to_string(glyph.left) + " to " +
                      std::to_string(glyph.right));
      }
      glyph.points.push_back(point);
      pen_up = false;
    }
    if (pen_up && !glyph.points.empty())
      throw Failure(context + "the record ends by lifting the pen");
    glyphs.push_back(std::move(glyph));
  }
  return glyphs;
}

// A glyph in font units as font_data.h has them: x from the left extent, y up from the baseline.
struct Glyph {
  int width;
  std::vector<RawPoint> points;
};

struct Font {
  std::string object;
  std::string name;
  std::string file;
  int cap_height;
  int ascent;
  int descent;
  std::vector<Glyph> glyphs;
};

void check_range(long value, long low, long high, const std::string& what) {
  if (value < low || value > high) {
    throw Failure(what + " is " + std::to_string(value) + ", outside the " + std::to_string(low) +
                  " to " + std::to_string(high) + " that its field holds");
  }
}

Font convert(const std::string& object, const std::string& name, const std::string& file) {
  const std::vector<RawGlyph> raw = read_glyphs(file);
  if (raw.size() < kGlyphCount) {
    throw Failure(file + ": has " + std::to_string(raw.size()) +
                  " records; ASCII 32 to 126 needs " + std::to_string(kGlyphCount));
  }
  if (!raw[0].points.empty())
    throw Failure(where(file, raw[0].line) + "the first glyph, the space, has strokes");

  // The baseline is the bottom of 'H', the cap height its top.
  const RawGlyph& h = raw['H' - kFirstCharacter];
  if (h.points.empty())
    throw Failure(where(file, h.line) + "'H' has no strokes to find the baseline from");
  const auto [top, bottom] =
      std::minmax_element(h.points.begin(), h.points.end(),
                          [](const RawPoint& a, const RawPoint& b) { return a.y < b.y; });
  const int baseline = bottom->y;

  Font font{object, name, file, baseline - top->y, 0, 0, {}};
  std::size_t total_points = 0;
  for (int c = 0; c < kGlyphCount; ++c) {
    const RawGlyph& in = raw[static_cast<std::size_t>(c)];
    const std::string what = where(file, in.line) + "glyph '" +
                             std::string(1, static_cast<char>(kFirstCharacter + c)) + "': ";
    Glyph glyph{in.right - in.left, {}};
    check_range(glyph.width, 0, std::numeric_limits<std::uint8_t>::max(), what + "the width");
    for (const RawPoint& p : in.points) {
      const RawPoint point{p.x - in.left, baseline - p.y, p.starts_stroke};
      check_range(point.x, std::numeric_limits<std::int8_t>::min(),
                  std::numeric_limits<std::int8_t>::max(), what + "x");
      check_range(point.y, std::numeric_limits<std::int8_t>::min(),
                  std::numeric_limits<std::int8_t>::max(), what + "y");
      font.ascent = std::max(font.ascent, point.y);
      font.descent = std::min(font.descent, point.y);
      glyph.points.push_back(point);
    }
    check_range(static_cast<long>(total_points), 0, std::numeric_limits<std::uint16_t>::max(),
                what + "the first point's index");
    check_range(static_cast<long>(glyph.points.size()), 0,
                std::numeric_limits<std::uint16_t>::max(), what + "the point count");
    total_points += glyph.points.size();
    font.glyphs.push_back(std::move(glyph));
  }
  if (total_points == 0) throw Failure(file + ": no glyph has strokes");
  check_range(font.cap_height, std::numeric_limits<std::int8_t>::min(),
              std::numeric_limits<std::int8_t>::max(), file + ": the cap height");
  return font;
}

bool is_identifier(const std::string& s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

bool is_plain_name(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return c > ' ' && c <= '~' && c != '"' && c != '\\';
  });
}

// The file name without its folders, for the generated file's comments.
std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void write_font(std::ostream& out, const Font& font) {
  out << "\n// " << font.name << ", from " << base_name(font.file) << ".\n";
  out << "constexpr StrokePoint " << font.object << "_points[] = {\n";
  for (int c = 0; c < kGlyphCount; ++c) {
    const Glyph& glyph = font.glyphs[static_cast<std::size_t>(c)];
    if (glyph.points.empty()) continue;
    out << "    // '" << static_cast<char>(kFirstCharacter + c) << "'\n   ";
    int column = 3;
    for (const RawPoint& p : glyph.points) {
      std::ostringstream entry;
      entry << " {" << p.x << ", " << p.y << ", " << (p.starts_stroke ? "true" : "false") << "},";
      if (column + entry.str().size() > 100) {
        out << "\n   ";
        column = 3;
      }
      out << entry.str();
      column += static_cast<int>(entry.str().size());
    }
    out << "\n";
  }
  out << "};\n\n";
  out << "constexpr StrokeGlyph " << font.object << "_glyphs[" << kGlyphCount << "] = {\n";
  std::size_t first = 0;
  for (int c = 0; c < kGlyphCount; ++c) {
    const Glyph& glyph = font.glyphs[static_cast<std::size_t>(c)];
    out << "    {" << glyph.width << ", " << first << ", " << glyph.points.size() << "},  // '"
        << static_cast<char>(kFirstCharacter + c) << "'\n";
    first += glyph.points.size();
  }
  out << "};\n";
}

std::string generate(const std::vector<Font>& fonts, const std::vector<std::string>& arguments) {
  std::ostringstream out;
  out << "// Made by stroke_font_tables from the Hershey fonts; do not edit. Made with:\n//  ";
  for (const std::string& argument : arguments)
    out << " " << (argument.find('/') == std::string::npos ? argument : base_name(argument));
  out << "\n\n#include \"font_data.h\"\n\nnamespace {\n";
  for (const Font& font : fonts) write_font(out, font);
  out << "\n}  // namespace\n\n";
  for (const Font& font : fonts) {
    out << "constinit const StrokeFontData " << font.object << " = {\"" << font.name << "\", "
        << font.cap_height << ", " << font.ascent << ", " << font.descent << ", " << font.object
        << "_glyphs, " << font.object << "_points};\n";
  }
  return out.str();
}

int run(int argc, char** argv) {
  if (argc < 5 || (argc - 2) % 3 != 0) {
    throw Failure(
        "usage: stroke_font_tables OUTPUT.cpp OBJECT NAME FILE.jhf [OBJECT NAME FILE.jhf]...");
  }
  const std::string output = argv[1];
  std::vector<std::string> arguments(argv + 2, argv + argc);
  std::vector<Font> fonts;
  for (std::size_t i = 0; i < arguments.size(); i += 3) {
    const std::string& object = arguments[i];
    const std::string& name = arguments[i + 1];
    if (!is_identifier(object)) throw Failure("\"" + object + "\" is not a C++ identifier");
    if (!is_plain_name(name))
      throw Failure("the font name \"" + name + "\" cannot go into a string literal as it is");
    for (const Font& font : fonts) {
      if (font.object == object) throw Failure("\"" + object + "\" is given twice");
    }
    fonts.push_back(convert(object, name, arguments[i + 2]));
  }

  // Everything is made before the output is opened, so that a failure leaves no file behind that
  // the build would take for up to date.
  const std::string text = generate(fonts, arguments);
  write_generated_file(output, text);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return run_table_maker("stroke_font_tables", [&] { return run(argc, argv); });
}
