#pragma once

#include <string_view>

namespace rtp {

// A cursor over the lines of an SDP text. Only "\r\n" ends a line; a lone
// "\n" or "\r" is part of the line. The last line may lack its "\r\n".
class SdpLines {
 public:
  explicit SdpLines(std::string_view text) : rest_(text) {}

  bool atEnd() const { return rest_.empty(); }
  std::string_view rest() const { return rest_; }
  // The next line, without its ending; empty at the end.
  std::string_view peek() const;
  bool nextBegins(std::string_view prefix) const;
  // Consumes and returns the next line.
  std::string_view next();
  // Consumes the next line, which must begin with the prefix, and returns the
  // text after it; else "Missing SDP line <prefix>".
  std::string_view take(std::string_view prefix);

 private:
  std::string_view rest_;
};

}  // namespace rtp
