// Writes the small module the browser tests drop on the player page: one pattern of a square
// wave on two channels, titled so the page's status line can be recognised. Usage:
//   write_test_module FILE [--short | --rows]
// --short: the same notes at speed 2 (about 2.6 s instead of 7.7 s), titled "short test", with a
// command this player ignores on its silent third channel.
// --rows: a new note on channels 1 and 2 at every row, no two rows alike within 36 (4.3 s), for
// seeking: from the first row after a seek on, the sound is the same as from that row on its own.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "player/module_builder.h"

int main(int argc, char** argv) {
  const bool short_song = argc == 3 && std::string_view(argv[2]) == "--short";
  const bool every_row = argc == 3 && std::string_view(argv[2]) == "--rows";
  if (argc != 2 && !short_song && !every_row) {
    std::fprintf(stderr, "usage: write_test_module FILE [--short | --rows]\n");
    return 2;
  }
  using namespace moonpost::test;
  ModuleBuilder b;
  b.Instrument(1, Square(256, 16, 90), 64, 0, 0, 128);  // looped: it sounds as long as it is held
  b.Order({0});
  const char* notes[] = {"C-2", "E-2", "G-2", "C-3"};
  for (int row = 0; row < 64 && !every_row; row += 4) {
    b.Row(row).Note(1, notes[(row / 4) % 4], 1);
    b.Row(row).Note(2, notes[(row / 4 + 2) % 4], 1);
  }
  // The 36 notes of octaves 1 to 3, one a row on channel 1 and seven notes apart on channel 2.
  const char* names[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  const auto note = [&names](int k) { return std::string(names[k % 12]) + std::to_string(k / 12 + 1); };
  for (int row = 0; row < 64 && every_row; ++row) {
    b.Row(row).Note(1, note(row % 36), 1);
    b.Row(row).Note(2, note((row * 7 + 5) % 36), 1);
  }
  if (short_song) {
    b.Row(0).Effect(4, 0xF, 2);  // speed 2
    b.Row(8).Effect(3, 0xE, 0x31);  // glissando on, which this player ignores (modplay --info lists it)
  }
  std::vector<std::uint8_t> bytes = b.Bytes();
  char title[20] = {};  // the 20-byte title field, zero-padded
  const std::string_view name = short_song ? "short test" : every_row ? "seek test" : "browser test";
  std::copy(name.begin(), name.end(), title);
  std::copy(title, title + sizeof title, bytes.begin());
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "write_test_module: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
