#pragma once

#include <memory>

#include "io/FdManager.h"

namespace plat {

class Kicker;

// Work that a Kicker runs on its owning thread.
class Kickee {
 public:
  virtual void kicked(Kicker* kicker) = 0;
  virtual ~Kickee();
};

// Moves work onto the thread that created it: kick() from any thread wakes
// that thread's loop, which then calls the kickee.
class Kicker : private io::FdKickerCallback {
 public:
  explicit Kicker(Kickee* kickee);
  ~Kicker() override;
  Kicker(const Kicker&) = delete;
  Kicker& operator=(const Kicker&) = delete;

  void kick();

 private:
  void kicked(io::FdKicker* kicker, rdr::InStream& in) override;

  Kickee* kickee_;
  std::unique_ptr<io::FdKicker> fdKicker_;
};

}  // namespace plat
