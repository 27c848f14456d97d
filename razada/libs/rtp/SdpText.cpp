#include "rtp/SdpText.h"

namespace rtp::sdptext {

bool decimal(std::string_view text, uint64_t max, uint64_t& out) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  if (v > max) return false;
  out = v;
  return true;
}

Cut cut(std::string_view text, char at) {
  size_t p = text.find(at);
  if (p == std::string_view::npos) return {text, std::nullopt};
  return {text.substr(0, p), text.substr(p + 1)};
}

}  // namespace rtp::sdptext
