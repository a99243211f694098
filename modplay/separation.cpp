#include "modplay/separation.h"

namespace moonpost::modplay {

namespace {

constexpr int kSilence = 128;

}  // namespace

std::span<const std::uint8_t> StereoSeparation::Apply(std::span<const std::uint8_t> bytes) {
  if (percent_ == kFullSeparation) return bytes;  // the card's bytes, untouched
  out_.clear();
  if (held_) out_.push_back(*held_);
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  held_.reset();
  if (out_.size() % 2 != 0) {
    held_ = out_.back();
    out_.pop_back();
  }
  for (std::size_t i = 0; i < out_.size(); i += 2) {
    const int left = out_[i] - kSilence;
    const int right = out_[i + 1] - kSilence;
    // Twice the middle and twice the narrowed side: each new side lies between the old two.
    const int middle2 = left + right;
    const int side2 = (left - right) * percent_ / kFullSeparation;
    out_[i] = static_cast<std::uint8_t>((middle2 + side2) / 2 + kSilence);
    out_[i + 1] = static_cast<std::uint8_t>((middle2 - side2) / 2 + kSilence);
  }
  return out_;
}

std::optional<std::uint8_t> StereoSeparation::Flush() {
  const std::optional<std::uint8_t> held = held_;
  held_.reset();
  return held;
}

}  // namespace moonpost::modplay
