#include "plat/Kicker.h"

namespace plat {

Kickee::~Kickee() = default;

Kicker::Kicker(Kickee* kickee) : kickee_(kickee) {
  io::FdKickerCallback* self = this;
  fdKicker_ = std::make_unique<io::FdKicker>(self);
}

Kicker::~Kicker() = default;

void Kicker::kick() { fdKicker_->kick(); }

void Kicker::kicked(io::FdKicker*, rdr::InStream&) {
  fdKicker_->drain();
  kickee_->kicked(this);
}

}  // namespace plat
