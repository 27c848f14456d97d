#pragma once

#include <cstdint>

namespace ft {

// Transferring files: its permission letter, defined for as long as this object lives.
class FtPermission {
 public:
  FtPermission();
  ~FtPermission();
  FtPermission(const FtPermission&) = delete;
  FtPermission& operator=(const FtPermission&) = delete;

  char letter() const { return letter_; }

 private:
  char letter_ = 't';
};

}  // namespace ft
