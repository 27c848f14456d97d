#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace rtp::sdptext {

// A whole text of decimal digits (no sign, no spaces) no larger than max.
bool decimal(std::string_view text, uint64_t max, uint64_t& out);

// Cuts the text at its first single space: the field before it, and the
// text after it (which may be empty), or no rest when there is no space.
struct Cut {
  std::string_view field;
  std::optional<std::string_view> rest;
};
Cut cut(std::string_view text, char at = ' ');

}  // namespace rtp::sdptext
