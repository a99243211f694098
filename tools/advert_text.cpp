/*
 * Reads advert.toml and turns its texts into what the DOS program shows. TomlReader parses a small
 * part of TOML, one key per line with a quoted text or a bracketed list of texts, and stops at its
 * first error; every text it returns is valid UTF-8. CheckAdvertText then applies the advert's
 * rules through Checker, which collects every error with its line, converts screen texts to code
 * page 437 bytes and, only when nothing failed, frames them with FrameAdvertScreen.
 */
#include "tools/advert_text.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace moonpost::tools {

namespace {

// ---- UTF-8 ---------------------------------------------------------------------------------

void AppendUtf8(std::string& out, char32_t c) {
  // Encodes one code point in 1 to 4 bytes: U+20AC takes the 3-byte branch and gives E2 82 AC.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The code points of a UTF-8 text; nothing when it is not valid UTF-8.
std::optional<std::u32string> DecodeUtf8(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // extra is the number of continuation bytes the lead byte announces; a stray continuation byte
    // or a lead byte from F8 up fails.
    int extra = 0;
    char32_t c = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, extra = 3;
    } else {
      return std::nullopt;
    }
    // A sequence running past the end fails before any byte beyond the text is read.
    if (i + static_cast<std::size_t>(extra) >= s.size()) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (t & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below the least value 0x80 for two bytes),
    // surrogates and values above U+10FFFF.
    constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    out += c;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// ---- code page 437 -------------------------------------------------------------------------

// The characters of bytes 80h..FFh.
constexpr std::array<char32_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// "'5'", "'€' (U+20AC)", or "U+0009" for a character that shows nothing.
std::string Describe(char32_t c) {
  // Controls, DEL and the range 80h..9Fh show nothing, so they are given by number only.
  const bool shows = c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0);
  if (!shows) return fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
  std::string s = "'";
  AppendUtf8(s, c);
  s += "'";
  // DEL is already excluded above, so every shown character from U+00A0 up also gets its number.
  if (c >= 0x7F) s += fmt::format(" (U+{:04X})", static_cast<std::uint32_t>(c));
  return s;
}

// ---- the TOML reader -----------------------------------------------------------------------

class TomlReader {
 public:
  // Holds views only: source and name must outlive the reader.
  TomlReader(std::string_view source, std::string_view name) : s_(source), name_(name) {}

  // Each pass reads one key and its value; a list may span lines but keeps the line of its key.
  // Fail throws its message as a std::string, caught below, so the file carries at most one parse
  // error plus the values read before it.
  TomlFile Read() {
    TomlFile file;
    try {
      while (true) {
        SkipBlankAndComments();
        if (AtEnd()) break;
        const int line = line_;
        const std::string key = Key();
        SkipSpaces();
        if (!Take('=')) Fail(fmt::format("'=' expected after the key {}", key));
        SkipSpaces();
        TomlValue value;
        value.line = line;
        if (Peek() == '[') {
          ++pos_;
          value.is_list = true;
          while (true) {
            SkipBlankAndComments();
            // A ']' right after '[' gives an empty list, and a trailing comma is allowed: ["A",
            // "B",] reads two texts.
            if (Take(']')) break;
            value.texts.push_back(Text());
            SkipBlankAndComments();
            if (Take(']')) break;
            if (!Take(',')) Fail("',' or ']' expected between the texts of a list");
          }
        } else {
          value.texts.push_back(Text());
        }
        EndOfLine();
        // For a duplicate key the line is set back to this key's line, so the message points at
        // the second occurrence.
        if (!file.values.emplace(key, std::move(value)).second) {
          line_ = line;
          Fail(fmt::format("{} is given twice", key));
        }
      }
    } catch (const std::string& error) {
      file.errors.push_back(error);
    }
    return file;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    throw fmt::format("{} line {}: {}", name_, line_, what);
  }
  bool AtEnd() const { return pos_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }
  bool Take(char c) {
    // Peek gives '\0' at the end, so AtEnd keeps Take('\0') from succeeding there.
    if (Peek() != c || AtEnd()) return false;
    ++pos_;
    return true;
  }
  void SkipSpaces() {
    while (Peek() == ' ' || Peek() == '\t') ++pos_;
  }
  void SkipComment() {
    if (Peek() != '#') return;
    while (!AtEnd() && Peek() != '\n') ++pos_;
  }
  void SkipBlankAndComments() {
    while (true) {
      SkipSpaces();
      SkipComment();
      // A CR is skipped only before LF, so CRLF files count lines as LF ones do; a lone CR ends
      // the skipping and then fails in Key.
      if (Peek() == '\r' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '\n') ++pos_;
      if (!Take('\n')) return;
      ++line_;
    }
  }
  void EndOfLine() {
    SkipSpaces();
    SkipComment();
    // Here a CR is skipped whether or not LF follows, and the end of the source ends the last line
    // without a newline.
    if (Peek() == '\r') ++pos_;
    if (AtEnd()) return;
    if (!Take('\n')) Fail("only a comment may follow a value on its line");
    ++line_;
  }
  std::string Key() {
    std::string key;
    while (!AtEnd()) {
      const char c = Peek();
      // Only bare keys: "a.b" stops at the dot and fails the caller's '=' check, a quoted key
      // gives an empty key.
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) break;
      key += c;
      ++pos_;
    }
    if (key.empty()) {
      if (Peek() == '[') Fail("tables ([name]) are not used in this file: every key stands on its own");
      Fail("a key (letters, digits, _ and -) expected");
    }
    return key;
  }
  TomlText Text() {
    TomlText t;
    t.line = line_;
    const char quote = Peek();
    // Both basic "..." and literal '...' texts are read; only basic ones take escapes.
    if (quote != '"' && quote != '\'') Fail("a text in quotes expected (\"...\" or '...'); numbers and other values are not used");
    ++pos_;
    // Three quotes open a multi-line text; two quotes followed by anything else are an empty text.
    if (Peek() == quote && pos_ + 1 < s_.size() && s_[pos_ + 1] == quote) {
      Fail("multi-line texts are not used: write one text per line of a list");
    }
    while (true) {
      // Checked before the byte is taken, so a text never spans lines.
      if (AtEnd() || Peek() == '\n') Fail("the text is not closed on its line");
      const char c = s_[pos_++];
      if (c == quote) break;
      if (quote == '"' && c == '\\') {
        t.text += Escape();
        continue;
      }
      // Tab is the one raw control character allowed; others must be escapes in a basic text.
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') Fail("a control character inside a text");
      t.text += c;
    }
    // Checked after escapes are applied, so every stored text is valid UTF-8; ScreenText and the
    // credit checks rely on this when they dereference DecodeUtf8.
    if (!DecodeUtf8(t.text)) Fail("the text is not valid UTF-8 (save the file as UTF-8)");
    return t;
  }
  std::string Escape() {
    // At the end e is '\0', which reaches the unknown-escape error.
    const char e = AtEnd() ? '\0' : s_[pos_++];
    switch (e) {
      case '"': return "\"";
      case '\\': return "\\";
      case 'b': return "\b";
      case 't': return "\t";
      case 'n': return "\n";
      case 'f': return "\f";
      case 'r': return "\r";
      case 'u':
      case 'U': {
        const int digits = e == 'u' ? 4 : 8;
        char32_t c = 0;
        for (int i = 0; i < digits; ++i) {
          const char h = Peek();
          int v = -1;
          if (h >= '0' && h <= '9') v = h - '0';
          if (h >= 'a' && h <= 'f') v = h - 'a' + 10;
          if (h >= 'A' && h <= 'F') v = h - 'A' + 10;
          if (v < 0) Fail(fmt::format("\\{} needs {} hexadecimal digits", e, digits));
          c = c * 16 + static_cast<char32_t>(v);
          ++pos_;
        }
        // Refusing surrogates and values past U+10FFFF means AppendUtf8 gets only encodable code
        // points.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) Fail("\\u names no character");
        std::string out;
        AppendUtf8(out, c);
        return out;
      }
      default:
        Fail("an unknown escape after \\ (a backslash itself is written \\\\)");
    }
  }

  std::string_view s_;
  std::string_view name_;
  // pos_ is a byte offset into s_; line_ counts from 1 and is what Fail reports.
  std::size_t pos_ = 0;
  int line_ = 1;
};

// ---- the rules -----------------------------------------------------------------------------

struct Checker {
  // A reference: the TomlFile must outlive the checker.
  const TomlFile& toml;
  std::string_view file;
  // Rules append here and checking goes on, so one run reports every problem.
  std::vector<std::string> errors;

  void Error(int line, const std::string& what) { errors.push_back(fmt::format("{} line {}: {}", file, line, what)); }

  const TomlValue* Find(const char* key) const {
    const auto it = toml.values.find(key);
    return it == toml.values.end() ? nullptr : &it->second;
  }

  // A text of one key; nothing (with an error) when it is a list or missing though required.
  std::optional<TomlText> One(const char* key, bool required) {
    const TomlValue* v = Find(key);
    if (v == nullptr) {
      if (required) errors.push_back(fmt::format("{}: {} is missing ({})", file, key, "every advert has one"));
      return std::nullopt;
    }
    if (v->is_list) {
      Error(v->line, fmt::format("{} is one text, not a list", key));
      return std::nullopt;
    }
    // A value that is not a list was read as exactly one text, so front() is defined.
    return v->texts.front();
  }
  std::vector<TomlText> List(const char* key) {
    const TomlValue* v = Find(key);
    // A missing key has no line, so the message names only the file.
    if (v == nullptr) {
      errors.push_back(fmt::format("{}: {} is missing (a list of texts)", file, key));
      return {};
    }
    // The wrong form is reported but the text is still returned, so the later checks run on it
    // too.
    if (!v->is_list) Error(v->line, fmt::format("{} is a list of texts: write it in [ ]", key));
    return v->texts;
  }

  // A line of the advert screen in code page 437, or an error naming what the console cannot
  // show and what is too wide.
  std::string ScreenText(const TomlText& t, const std::string& what, std::size_t columns) {
    // Length counts code points, so "é" is one column; each accepted character becomes one byte.
    const std::u32string chars = *DecodeUtf8(t.text);
    std::string bytes;
    std::vector<std::string> bad;
    for (char32_t c : chars) {
      if (const auto b = Cp437Byte(c)) {
        bytes += static_cast<char>(*b);
      } else {
        // A character without a byte is left out of the result and listed, repeats included.
        bad.push_back(Describe(c));
      }
    }
    if (!bad.empty()) {
      Error(t.line, fmt::format("{} uses {}, which the DOS console cannot show (code page 437 has the "
                                "printable ASCII characters, accented letters, box drawing and a few "
                                "symbols; no tabs or other control characters)", what, Join(bad)));
    }
    if (chars.size() > columns) {
      // Only the footer's limit gets the screen-line wording; every other limit is described as
      // the frame.
      Error(t.line, fmt::format("{} has {} characters, {} more than the {} that fit {}", what, chars.size(),
                                chars.size() - columns, columns,
                                columns == kFooterColumns ? "on one screen line" : "inside the frame"));
    }
    return bytes;
  }

  static std::string Join(const std::vector<std::string>& parts) {
    std::string s;
    for (std::size_t i = 0; i < parts.size(); ++i) s += (i == 0 ? "" : ", ") + parts[i];
    return s;
  }
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

constexpr char kTopLeft = '\xC9', kHorizontal = '\xCD', kTopRight = '\xBB', kVertical = '\xBA',
               kBottomLeft = '\xC8', kBottomRight = '\xBC';
// With its two walls the wide box is 41 columns across, and every framed line has that width.
constexpr std::size_t kInside = 39;  // columns between the wide box's two walls

}  // namespace

TomlFile ReadToml(std::string_view source, std::string_view name) { return TomlReader(source, name).Read(); }

std::string TomlQuote(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{:04X}", static_cast<unsigned>(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::optional<std::uint8_t> Cp437Byte(char32_t c) {
  // Printable ASCII maps to itself; control characters below 20h get no byte.
  if (c >= 0x20 && c <= 0x7E) return static_cast<std::uint8_t>(c);
  const auto it = std::find(kUpperHalf.begin(), kUpperHalf.end(), c);
  if (it == kUpperHalf.end()) return std::nullopt;
  // Linear search; the table index is the byte less 80h.
  return static_cast<std::uint8_t>(0x80 + (it - kUpperHalf.begin()));
}

// Bytes below 80h, control bytes included, stand for themselves.
char32_t Cp437CodePoint(std::uint8_t byte) { return byte >= 0x80 ? kUpperHalf[byte - 0x80] : byte; }

std::vector<std::string> FrameAdvertScreen(std::string_view title, const std::vector<std::string>& box,
                                           std::string_view footer) {
  // Expects code page 437 bytes, one per column: each box text at most kInside - 1 bytes and the
  // title at most kInside - 3, since the padding below is computed by size_t subtraction.
  // CheckAdvertText calls this only when there are no errors.
  std::vector<std::string> lines;
  if (title.empty()) {
    lines.push_back(kTopLeft + Repeat(kHorizontal, kInside) + kTopRight);
  } else {
    // A narrow box around the title, opening into the wide one.
    const std::size_t narrow = title.size() + 2;  // columns between its walls
    lines.push_back(kTopLeft + Repeat(kHorizontal, narrow) + kTopRight);
    lines.push_back(kVertical + (" " + std::string(title) + " ") + kVertical);
    // With a 6-byte title narrow is 8: the top line is 10 columns, and this one is a wall, 8
    // spaces, a corner, 30 horizontals and a corner, 41 columns like the wide box.
    lines.push_back(kVertical + Repeat(' ', narrow) + kBottomLeft + Repeat(kHorizontal, kInside - narrow - 1) + kTopRight);
  }
  for (const std::string& text : box) {
    // One space of margin, the text, then padding to kInside - 1 columns: a 10-byte text gets 28
    // spaces.
    lines.push_back(kVertical + (" " + text + Repeat(' ', kInside - 1 - text.size())) + kVertical);
  }
  lines.push_back(kBottomLeft + Repeat(kHorizontal, kInside) + kBottomRight);
  // A blank line separates the unframed footer from the frame.
  lines.push_back("");
  lines.push_back(std::string(footer));
  return lines;
}

bool IsProgramName(std::string_view n) {
  // "moon_1" passes; "-x", "Moon" and "moonpost9" fail for a leading '-', a capital and nine
  // characters.
  return !n.empty() && n.size() <= 8 && n.front() != '-' && std::all_of(n.begin(), n.end(), [](char ch) {
           return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
         });
}

TextCheck CheckAdvertText(const TomlFile& toml, std::string_view file_name,
                          const std::vector<std::string_view>& known_keys) {
  // The checker starts from the reader's errors, but any such errors are returned alone, since the
  // values stop where parsing stopped.
  Checker c{toml, file_name, toml.errors};
  TextCheck result;
  if (!toml.errors.empty()) {
    result.errors = toml.errors;
    return result;
  }
  const std::vector<std::string_view> text_keys = {"name", "title", "box", "footer", "credits"};
  // Each unknown key is reported at its line with the whole list of accepted keys, the caller's
  // known_keys included.
  for (const auto& [key, value] : toml.values) {
    if (std::find(text_keys.begin(), text_keys.end(), key) != text_keys.end() ||
        std::find(known_keys.begin(), known_keys.end(), key) != known_keys.end()) {
      continue;
    }
    std::string all;
    for (std::string_view k : text_keys) all += std::string(all.empty() ? "" : ", ") + std::string(k);
    for (std::string_view k : known_keys) all += ", " + std::string(k);
    c.Error(value.line, fmt::format("{} is not a key of this file (the keys: {})", key, all));
  }

  // name: the program's file name on the DOS drive and on the host, NAME.exe.
  if (const auto name = c.One("name", true)) {
    const std::string& n = name->text;
    if (!IsProgramName(n)) {
      c.Error(name->line, fmt::format("name {} cannot name the program: 1 to 8 small letters, digits, _ or - "
                                      "(not first), as DOS names its files (NAME.exe)", TomlQuote(n)));
    }
    result.text.name = n;
  }

  std::string title;
  if (const auto t = c.One("title", false)) {
    // The screen gets the code page 437 bytes, while page_title keeps the UTF-8 text.
    title = c.ScreenText(*t, "the title", kTitleColumns);
    result.text.page_title = t->text;
    // Trailing colons and spaces, then leading spaces, are removed: "  Moonpost: " becomes
    // "Moonpost".
    while (!result.text.page_title.empty() &&
           (result.text.page_title.back() == ':' || result.text.page_title.back() == ' ')) {
      result.text.page_title.pop_back();
    }
    result.text.page_title.erase(0, result.text.page_title.find_first_not_of(' '));
  }
  std::vector<std::string> box;
  const std::vector<TomlText> box_lines = c.List("box");
  if (box_lines.size() > kMaxBoxLines) {
    // box_lines is non-empty here, so Find("box") found the key.
    c.Error(c.Find("box")->line, fmt::format("box has {} lines, at most {} fit with the rest of the advert on "
                                             "the 25 lines of the text screen", box_lines.size(), kMaxBoxLines));
  }
  for (std::size_t i = 0; i < box_lines.size(); ++i) {
    box.push_back(c.ScreenText(box_lines[i], fmt::format("box line {}", i + 1), kBoxTextColumns));
  }
  std::string footer;
  if (const auto f = c.One("footer", true)) footer = c.ScreenText(*f, "the footer", kFooterColumns);

  const std::vector<TomlText> credits = c.List("credits");
  // Only a real list gets the count check, since a single text was already reported by List; an
  // empty list or too many lines is an error.
  if (const TomlValue* v = c.Find("credits"); v != nullptr && v->is_list &&
                                             (credits.empty() || credits.size() > kMaxCreditLines)) {
    c.Error(v->line, fmt::format("credits has {} lines: 1 to {} are shown, one after the other", credits.size(),
                                 kMaxCreditLines));
  }
  for (std::size_t i = 0; i < credits.size(); ++i) {
    const TomlText& t = credits[i];
    const std::u32string chars = *DecodeUtf8(t.text);
    const std::string what = fmt::format("credit line {} {}", i + 1, TomlQuote(t.text));
    std::vector<std::string> vanish;
    for (char32_t ch : chars) {
      // The credit font has only A to Z and space; every other character is listed once however
      // often it occurs.
      if (ch == ' ' || (ch >= 'A' && ch <= 'Z')) continue;
      std::string d = Describe(ch);
      if (std::find(vanish.begin(), vanish.end(), d) == vanish.end()) vanish.push_back(d);
    }
    if (!vanish.empty()) {
      // "Moon 2" lists 'o', 'n' and '2', and since it has small letters the hint is added.
      const bool small = std::any_of(chars.begin(), chars.end(), [](char32_t ch) { return ch >= 'a' && ch <= 'z'; });
      c.Error(t.line, fmt::format("{}: {} would vanish: the font draws only the capitals A to Z (any other "
                                  "character leaves an empty cell){}", what, Checker::Join(vanish),
                                  small ? "; write small letters as capitals" : ""));
    }
    if (chars.size() > kCreditColumns) {
      c.Error(t.line, fmt::format("{} has {} characters, {} more than the {} cells of 12 pixels that fit across "
                                  "the screen", what, chars.size(), chars.size() - kCreditColumns, kCreditColumns));
    }
    // Credits keep their UTF-8 text; they are not converted to code page 437.
    result.text.credits.push_back(t.text);
  }

  result.errors = std::move(c.errors);
  // Without a usable title the page title is the program name.
  if (result.text.page_title.empty()) result.text.page_title = result.text.name;
  // Built only without errors, so FrameAdvertScreen sees only texts that passed the column limits.
  if (result.errors.empty()) result.text.screen = FrameAdvertScreen(title, box, footer);
  return result;
}

}  // namespace moonpost::tools
