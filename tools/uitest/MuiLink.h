#pragma once

#include <string>

// The dialog toolkit's command link of a program under test (its "MuiComms"
// socket): one command line at a time, each answer up to and with its
// empty line.
namespace uitest {

class MuiLink {
 public:
  MuiLink() = default;
  ~MuiLink();
  MuiLink(const MuiLink&) = delete;
  MuiLink& operator=(const MuiLink&) = delete;

  // Connects to the socket; false when nobody listens there (within the limit).
  bool open(const std::string& path, int limitMs = 30000);
  // The answer without its final empty line; "" (and the link closed) when
  // none came within the limit or the program closed the link.
  std::string command(const std::string& line, int limitMs = 30000);
  bool isOpen() const { return fd_ >= 0; }

 private:
  void close();

  int fd_ = -1;
  std::string buffer_;
};

}  // namespace uitest
