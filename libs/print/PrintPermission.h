#pragma once

#include <cstdint>

namespace print {

// Printing to a local printer: its permission letter, defined for as long as this object lives.
class PrintPermission {
 public:
  PrintPermission();
  ~PrintPermission();
  PrintPermission(const PrintPermission&) = delete;
  PrintPermission& operator=(const PrintPermission&) = delete;

  char letter() const { return letter_; }

 private:
  char letter_ = 'r';
};

}  // namespace print
