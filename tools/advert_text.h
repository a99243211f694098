// The text of an advert folder: the advert.toml reader, code page 437, and the rules each line
// of the advert screen and of the credits keeps.
//
// advert.toml is a small part of TOML, read by our own strict reader: comments (#), and keys
// that hold one text ("..." with TOML's escapes, or '...' taken as written) or a list of texts
// ([ "...", "...", ], over several lines if wanted). Anything else (tables, numbers, multi-line
// texts, a key twice, a key this file does not know) is refused with the line where it is.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moonpost::tools {

// One text of the file, with the line it starts on (1-based).
struct TomlText {
  std::string text;  // UTF-8
  int line = 0;
};

struct TomlValue {
  bool is_list = false;
  int line = 0;                 // where the key is
  std::vector<TomlText> texts;  // one for a text, any number for a list
};

struct TomlFile {
  std::map<std::string, TomlValue> values;
  std::vector<std::string> errors;  // "advert.toml line 3: ..." (reading stops at the first)
};

// Reads `source` (the file's bytes); `name` starts every message.
TomlFile ReadToml(std::string_view source, std::string_view name);

// Writes a text as a TOML basic string ("..." with \" \\ and \uXXXX for control characters).
std::string TomlQuote(std::string_view utf8);

// The code page 437 byte that shows `code_point` on the DOS console: the printable ASCII
// characters and the 128 characters of the upper half (accented letters, box drawing, Greek, ...).
// Nothing for a control character or a character the code page lacks.
std::optional<std::uint8_t> Cp437Byte(char32_t code_point);
// The character a code page 437 byte shows (0x20..0x7E and 0x80..0xFF), for writing files back.
char32_t Cp437CodePoint(std::uint8_t byte);

// The advert screen: a title in a narrow box that opens into a wide box of lines, and a footer
// below it. Widths are in characters of the 80-column text screen.
inline constexpr std::size_t kBoxTextColumns = 38;   // "║ " + text + blanks to 40 columns + "║"
inline constexpr std::size_t kTitleColumns = 36;     // "║ " + title + " ║", inside the wide box
inline constexpr std::size_t kFooterColumns = 79;    // one screen line (the 80th would wrap)
inline constexpr std::size_t kMaxBoxLines = 16;      // the whole advert on one 25-line screen
// The credits: lines of up to 26 cells of 12 pixels across the 320-pixel screen.
inline constexpr std::size_t kCreditColumns = 26;
inline constexpr std::size_t kMaxCreditLines = 1000;

// The program's name: 1 to 8 small letters, digits, _ or - (not first), as DOS names its files;
// the program is NAME.exe.
bool IsProgramName(std::string_view name);

struct AdvertText {
  std::string name;                          // the program's name, "moonpost"
  std::string page_title;                    // the web page's title (UTF-8): the advert screen's
                                             // title without a closing ':', or else the name
  std::vector<std::string> screen;           // the framed advert screen, code page 437
  std::vector<std::string> credits;          // as written (A..Z and spaces)
};

// A problem found in the text: what the user has to change, naming the file's line.
struct TextCheck {
  std::vector<std::string> errors;
  AdvertText text;   // complete only when `errors` is empty
};

// Checks name, title, box, footer and credits of a read advert.toml and makes the screen.
// `known_keys` lists the other keys the folder takes (the files), which are not errors here.
TextCheck CheckAdvertText(const TomlFile& toml, std::string_view file_name,
                          const std::vector<std::string_view>& known_keys);

// The advert screen's lines from its parts (code page 437 bytes): no checks.
std::vector<std::string> FrameAdvertScreen(std::string_view title, const std::vector<std::string>& box,
                                           std::string_view footer);

}  // namespace moonpost::tools
