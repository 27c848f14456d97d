/*
 * Walks an SDP text line by line through string views cut from the caller's buffer, so that buffer
 * must outlive the cursor and each returned view.
 */
#include "rtp/SdpLines.h"

#include <string>

#include "plat/Exception.h"

namespace rtp {

std::string_view SdpLines::peek() const {
  size_t end = rest_.find("\r\n");
  return end == std::string_view::npos ? rest_ : rest_.substr(0, end);
}

bool SdpLines::nextBegins(std::string_view prefix) const {
  return !rest_.empty() && peek().starts_with(prefix);
}

std::string_view SdpLines::next() {
  size_t end = rest_.find("\r\n");
  std::string_view line;
  if (end == std::string_view::npos) {
    line = rest_;
    rest_ = {};
  } else {
    line = rest_.substr(0, end);
    // Skips the two ending bytes too: for "v=0\r\no=-", end is 3 and 5 bytes go.
    rest_.remove_prefix(end + 2);
  }
  return line;
}

std::string_view SdpLines::take(std::string_view prefix) {
  if (!nextBegins(prefix)) {
    std::string p(prefix);
    throw plat::Exception(1, "Missing SDP line %s", p.c_str());
  }
  return next().substr(prefix.size());
}

}  // namespace rtp
