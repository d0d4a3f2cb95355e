// Makes the 8 x 8 bitmap font of font_data.h from Linux console fonts in the PSF1 format.
//
// Usage: bitmap_font_table OUTPUT.cpp PRIMARY.psf.gz FALLBACK.psf.gz
//
// It defines `bitmap_font_8x8`, the 256 characters of code page 437, from PRIMARY, and from
// FALLBACK where PRIMARY lacks a character. The files may be gzip-compressed or not. A PSF1 file
// holds 256 or 512 glyphs in an order of its own and then a Unicode table that names the code
// points each glyph shows; that table is what finds the glyph of each character. Any fault in the
// input stops it with a message and exit status 1, and then it writes nothing.
//
// PRIMARY is Debian's FullGreek-VGA8. Under the Greek letters that ISO 8859-7 puts at bytes
// 180-254 it holds, as if a PC font had been labelled as ISO 8859-7, the PC's own glyphs of those
// bytes: under U+0391 (Alpha, byte 193) the PC's ┴, under U+03B1 (alpha, byte 225) its ß. Under
// the Unicode of those characters it holds other, thinner glyphs that do not join the rest of the
// box-drawing set, or another's (under U+0393, Gamma, the PC's ├), or none. So for those bytes the
// glyph under the Greek letter comes first. The tool checks that PRIMARY is still labelled that way
// and stops if not.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cp437.h"
#include "generated_file.h"

namespace {

// A fault in the input or the arguments; its text says where and what.

using Glyph = std::array<std::uint8_t, 8>;  // top row first, the leftmost pixel in bit 7

// The character each byte of code page 437 shows, as the console shows the same bytes as text.
const std::array<char32_t, 256> kCodePage437 = [] {
  std::array<char32_t, 256> characters{};
  for (int byte = 0; byte < 256; ++byte) characters[static_cast<std::size_t>(byte)] = console::cp437_glyph(static_cast<unsigned char>(byte));
  return characters;
}();

// Characters that neither font has, shown by the glyph of a close relative.
struct Relative {
  char32_t character;
  char32_t relative;
};
constexpr Relative kRelatives[] = {
    {U'\u25BA', U'\u25B6'},  // ► by ▶ (the triangle rather than the pointer)
    {U'\u25C4', U'\u25C0'},  // ◄ by ◀
};

// Characters made from the glyph of another character of the table rather than looked up. The
// fonts lack ⌐ (reversed not sign): it is ¬ mirrored. For four box-drawing characters, which
// have no glyph under a Greek letter, the fonts hold only thin glyphs that do not join the rest of
// the set: they are a crossing with some of its arms taken away.
enum Arm : unsigned { kNoArm = 0, kUpArm = 1, kDownArm = 2, kRightArm = 4 };
struct Derived {
  char32_t character;
  char32_t source;
  bool mirror;        // the source mirrored left to right
  unsigned cut_arms;  // or the source, a crossing, without these arms
};
constexpr Derived kDerived[] = {
    {U'\u2310', U'\u00AC', true, kNoArm},                 // ⌐ from ¬
    {U'\u2561', U'\u256A', false, kRightArm},             // ╡ from ╪
    {U'\u2565', U'\u256B', false, kUpArm},                // ╥ from ╫
    {U'\u2556', U'\u256B', false, kUpArm | kRightArm},    // ╖ from ╫
    {U'\u255C', U'\u256B', false, kDownArm | kRightArm},  // ╜ from ╫
};

// Characters that neither font has and that have no relative: they are drawn as an empty box, the
// common sign of a missing glyph. Any other character missing is a fault.
constexpr char32_t kDrawnAsEmptyBox[] = {
    U'\u20A7',  // ₧ (peseta)
};
constexpr Glyph kEmptyBox = {0xFE, 0x82, 0x82, 0x82, 0x82, 0x82, 0xFE, 0x00};

// The Greek letter or tonos that ISO 8859-7 puts at `byte`, if it has one there: bytes 180-254
// but for 183, 187 and 189 (·, » and ½, not Greek) and 210 (unassigned).
std::optional<char32_t> iso_8859_7_greek(int byte) {
  if (byte < 0xB4 || byte > 0xFE || byte == 0xB7 || byte == 0xBB || byte == 0xBD || byte == 0xD2)
    return std::nullopt;
  return static_cast<char32_t>(0x0384 + (byte - 0xB4));
}

struct PsfFont {
  std::string file;
  std::vector<Glyph> glyphs;
  std::map<char32_t, std::size_t> glyph_of;  // code point -> glyph index; the first one named

  const Glyph* find(char32_t code_point) const {
    const auto it = glyph_of.find(code_point);
    return it == glyph_of.end() ? nullptr : &glyphs[it->second];
  }
};

std::string hex(unsigned value, int digits) {
  std::ostringstream out;
  out << std::uppercase << std::hex << std::setw(digits) << std::setfill('0') << value;
  return out.str();
}

std::string code_point_name(char32_t c) { return "U+" + hex(static_cast<unsigned>(c), 4); }

// The whole file, through zlib, which reads a gzip-compressed file and a plain one alike.
std::vector<unsigned char> read_file(const std::string& file) {
  gzFile in = gzopen(file.c_str(), "rb");
  if (in == nullptr) throw Failure(file + ": cannot be opened");
  std::vector<unsigned char> bytes;
  std::array<unsigned char, 65536> buffer;
  std::string fault;
  for (;;) {
    const int n = gzread(in, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n < 0) {
      int code = 0;
      fault = gzerror(in, &code);
      break;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
  }
  const int closed = gzclose_r(in);
  if (fault.empty() && closed != Z_OK)
    fault = closed == Z_BUF_ERROR ? "the compressed data ends early" : "it cannot be read";
  if (!fault.empty()) throw Failure(file + ": " + fault);
  return bytes;
}

PsfFont read_psf1(const std::string& file) {
  const std::vector<unsigned char> bytes = read_file(file);
  const auto truncated = [&](const std::string& where) {
    return Failure(file + ": the file ends in " + where + " (" + std::to_string(bytes.size()) +
                   " bytes)");
  };
  if (bytes.size() >= 4 && bytes[0] == 0x72 && bytes[1] == 0xB5 && bytes[2] == 0x4A &&
      bytes[3] == 0x86)
    throw Failure(file + ": a PSF2 font; only PSF1 fonts are read");
  if (bytes.size() < 4) throw truncated("the header");
  if (bytes[0] != 0x36 || bytes[1] != 0x04)
    throw Failure(file + ": not a PSF1 font (it does not start with the bytes 36 04)");
  const unsigned mode = bytes[2];
  const unsigned height = bytes[3];
  if ((mode & ~0x07u) != 0) throw Failure(file + ": unknown mode " + hex(mode, 2));
  if ((mode & 0x06u) == 0)
    throw Failure(file + ": has no Unicode table, so its glyphs cannot be told apart");
  if (height != 8)
    throw Failure(file + ": its glyphs are " + std::to_string(height) + " rows high, not 8");

  PsfFont font{file, std::vector<Glyph>((mode & 0x01u) != 0 ? 512 : 256), {}};
  std::size_t at = 4;
  if (bytes.size() < at + font.glyphs.size() * 8) throw truncated("the glyphs");
  for (Glyph& glyph : font.glyphs) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 8, glyph.begin());
    at += 8;
  }

  // For each glyph, in order: the code points it shows, then, after FFFE, sequences of them
  // (a letter and its accents) that it shows too, which are of no use here; FFFF ends the glyph.
  for (std::size_t glyph = 0; glyph < font.glyphs.size(); ++glyph) {
    bool in_sequences = false;
    for (;;) {
      if (at + 2 > bytes.size())
        throw truncated("the Unicode table, at glyph " + std::to_string(glyph));
      const unsigned value = bytes[at] | (static_cast<unsigned>(bytes[at + 1]) << 8);
      at += 2;
      if (value == 0xFFFF) break;
      if (value == 0xFFFE) {
        in_sequences = true;
      } else if (!in_sequences) {
        font.glyph_of.emplace(static_cast<char32_t>(value), glyph);
      }
    }
  }
  if (at != bytes.size())
    throw Failure(file + ": " + std::to_string(bytes.size() - at) +
                  " bytes follow the Unicode table");
  return font;
}

// Whether `font` holds the PC's glyphs under the Greek letters of ISO 8859-7, as described at the
// top: tried on bytes whose glyph it also holds under the right code point, the same there.
void check_greek_labels(const PsfFont& font) {
  for (const int byte : {0xC1, 0xCD, 0xDB}) {  // ┴ as Alpha, ═ as Nu, █ as Upsilon with dialytika
    const char32_t greek = *iso_8859_7_greek(byte);
    const Glyph* as_greek = font.find(greek);
    const Glyph* as_itself = font.find(kCodePage437[static_cast<std::size_t>(byte)]);
    if (as_greek == nullptr || as_itself == nullptr || *as_greek != *as_itself) {
      throw Failure(font.file + ": under " + code_point_name(greek) +
                    " it does not hold the PC's glyph of byte " + std::to_string(byte) + " (" +
                    code_point_name(kCodePage437[static_cast<std::size_t>(byte)]) +
                    "), so its Greek letters cannot stand for bytes 180-254");
    }
  }
}

// `glyph` mirrored left to right within the columns its ink spans.
Glyph mirrored(const Glyph& glyph) {
  std::uint8_t ink = 0;
  for (const std::uint8_t row : glyph) ink |= row;
  if (ink == 0) return glyph;
  int left = 0;
  while ((ink & (0x80 >> left)) == 0) ++left;
  int right = 7;
  while ((ink & (0x80 >> right)) == 0) --right;
  Glyph out{};
  for (std::size_t r = 0; r < out.size(); ++r) {
    for (int x = left; x <= right; ++x) {
      if ((glyph[r] & (0x80 >> x)) != 0)
        out[r] |= static_cast<std::uint8_t>(0x80 >> (left + right - x));
    }
  }
  return out;
}

// The box-drawing crossing `glyph` without the arms `arms`. Its vertical stroke is the ink of its
// top row; its horizontal strokes are the rows with ink in the leftmost column. The up arm is the
// rows above the horizontal strokes, the down arm those below; the right arm is the part of the
// horizontal strokes right of the vertical stroke.
std::optional<Glyph> without_arms(const Glyph& glyph, unsigned arms) {
  const std::uint8_t vertical = glyph[0];
  std::size_t first = glyph.size();
  std::size_t last = 0;
  for (std::size_t r = 0; r < glyph.size(); ++r) {
    if ((glyph[r] & 0x80) != 0) {
      first = std::min(first, r);
      last = r;
    }
  }
  if (vertical == 0 || first == glyph.size() || glyph[glyph.size() - 1] != vertical)
    return std::nullopt;  // not a crossing
  Glyph out = glyph;
  for (std::size_t r = 0; r < glyph.size(); ++r) {
    if (((arms & kUpArm) != 0 && r < first) || ((arms & kDownArm) != 0 && r > last)) out[r] = 0;
  }
  if ((arms & kRightArm) != 0) {
    // Everything from the vertical stroke's rightmost column leftwards.
    const auto keep = static_cast<std::uint8_t>(~((vertical & -vertical) - 1));
    for (std::size_t r = first; r <= last; ++r) {
      if ((glyph[r] & 0x80) != 0) out[r] &= keep;
    }
  }
  return out;
}

struct Character {
  Glyph glyph;
  std::string note;  // where the glyph comes from, when not from PRIMARY under its own code point
};

std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The glyph of `c` under its own code point or a relative's, from the primary font first.
std::optional<Character> find_character(char32_t c, const PsfFont& primary,
                                        const PsfFont& fallback) {
  std::vector<char32_t> names = {c};
  for (const Relative& r : kRelatives) {
    if (r.character == c) names.push_back(r.relative);
  }
  for (const char32_t name : names) {
    for (const PsfFont* font : {&primary, &fallback}) {
      if (const Glyph* glyph = font->find(name)) {
        std::string note;
        if (name != c) note += "the glyph of " + code_point_name(name);
        if (font != &primary) note += (note.empty() ? "from " : ", from ") + base_name(font->file);
        return Character{*glyph, note};
      }
    }
  }
  return std::nullopt;
}

std::size_t byte_of(char32_t c) {
  return static_cast<std::size_t>(std::find(kCodePage437.begin(), kCodePage437.end(), c) -
                                  kCodePage437.begin());
}

const Derived* derivation_of(char32_t c) {
  for (const Derived& d : kDerived) {
    if (d.character == c) return &d;
  }
  return nullptr;
}

std::array<Character, 256> make_table(const PsfFont& primary, const PsfFont& fallback) {
  check_greek_labels(primary);
  std::array<Character, 256> table;
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t c = kCodePage437[static_cast<std::size_t>(byte)];
    if (derivation_of(c) != nullptr) continue;
    Character& out = table[static_cast<std::size_t>(byte)];
    const std::optional<Character> found = find_character(c, primary, fallback);
    if (const std::optional<char32_t> greek = iso_8859_7_greek(byte)) {
      const Glyph* glyph = primary.find(*greek);
      if (glyph != nullptr && (!found || found->glyph != *glyph)) {
        out = {*glyph, "under " + code_point_name(*greek)};
        continue;
      }
    }
    if (found) {
      out = *found;
    } else if (std::find(std::begin(kDrawnAsEmptyBox), std::end(kDrawnAsEmptyBox), c) !=
               std::end(kDrawnAsEmptyBox)) {
      out = {kEmptyBox, "an empty box: neither font has it"};
    } else {
      throw Failure("neither " + primary.file + " nor " + fallback.file + " has " +
                    code_point_name(c) + ", the character of byte " + std::to_string(byte));
    }
  }

  for (const Derived& d : kDerived) {
    const std::size_t source = byte_of(d.source);
    if (source >= table.size() || derivation_of(d.source) != nullptr)
      throw Failure(code_point_name(d.character) + " cannot be made from " +
                    code_point_name(d.source));
    const Glyph& glyph = table[source].glyph;
    Character& out = table[byte_of(d.character)];
    if (d.mirror) {
      out = {mirrored(glyph), code_point_name(d.source) + " mirrored"};
    } else {
      const std::optional<Glyph> cut = without_arms(glyph, d.cut_arms);
      if (!cut)
        throw Failure("the glyph of " + code_point_name(d.source) + " is not a box crossing");
      out = {*cut, code_point_name(d.source) + " without some arms"};
    }
  }
  return table;
}

std::string generate(const std::array<Character, 256>& table, const std::string& primary,
                     const std::string& fallback) {
  std::ostringstream out;
  out << "// Made by bitmap_font_table from " << base_name(primary) << " and "
      << base_name(fallback) << "; do not edit.\n\n#include \"font_data.h\"\n\n"
      << "const std::uint8_t bitmap_font_8x8[256][8] = {\n";
  for (int byte = 0; byte < 256; ++byte) {
    const Character& character = table[static_cast<std::size_t>(byte)];
    out << "    {";
    for (std::size_t r = 0; r < character.glyph.size(); ++r)
      out << (r == 0 ? "" : ", ") << "0x" << hex(character.glyph[r], 2);
    out << "},  // " << byte << " "
        << code_point_name(kCodePage437[static_cast<std::size_t>(byte)]);
    if (!character.note.empty()) out << ": " << character.note;
    out << "\n";
  }
  out << "};\n";
  return out.str();
}

int run(int argc, char** argv) {
  if (argc != 4)
    throw Failure("usage: bitmap_font_table OUTPUT.cpp PRIMARY.psf.gz FALLBACK.psf.gz");
  const std::string output = argv[1];
  const PsfFont primary = read_psf1(argv[2]);
  const PsfFont fallback = read_psf1(argv[3]);

  // Everything is made before the output is opened, so that a failure leaves no file behind that
  // the build would take for up to date.
  const std::string text = generate(make_table(primary, fallback), primary.file, fallback.file);
  write_generated_file(output, text);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return run_table_maker("bitmap_font_table", [&] { return run(argc, argv); });
}
