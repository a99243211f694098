// Stereo separation after the card: the Sound Blaster Pro plays channels 2 and 3 hard left and
// 1 and 4 hard right, tiring on headphones. --separation PCT narrows the picture on the bytes the
// card played (8-bit unsigned stereo, left first): each side keeps (100 + PCT) / 200 of itself
// and takes the rest from the other. 100 leaves every byte as it was (the card's own sound),
// 0 makes both sides the same (mono). The card and everything before it never know.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace moonpost::modplay {

inline constexpr int kFullSeparation = 100;

class StereoSeparation {
 public:
  explicit StereoSeparation(int percent) : percent_(percent) {}

  // The bytes with the separation applied. A frame split between two calls is finished at the
  // second (its first byte is held back until then). The span stays valid until the next call.
  std::span<const std::uint8_t> Apply(std::span<const std::uint8_t> bytes);
  // The byte held back, when the sound ended half way through a frame (it is passed on as it is).
  std::optional<std::uint8_t> Flush();
  int percent() const { return percent_; }

 private:
  int percent_;
  std::optional<std::uint8_t> held_;
  std::vector<std::uint8_t> out_;
};

}  // namespace moonpost::modplay
