/*
 * Writes replies straight to the channel while nothing is held, and otherwise queues them with a
 * due time that the timer works through. The front entry is the next to go, and the one timer is
 * set for it alone.
 */
#include "sysauth/HeldReplies.h"

#include <algorithm>

#include "io/MsgIpc.h"
#include "rdr/FramedOutStream.h"
#include "rdr/MemOutStream.h"

namespace sysauth {

HeldReplies::HeldReplies(io::MsgIpc& channel) : channel_(channel), timer_(this) {}

HeldReplies::~HeldReplies() = default;

void HeldReplies::send(const char* name, const rdr::MemOutStream& body, int holdMs) {
  if (held_.empty() && holdMs <= 0) {
    write(name, body.data(), static_cast<size_t>(body.length()));
    return;
  }
  int64_t due = plat::monotonicNow() + int64_t{std::max(holdMs, 0)} * plat::kTicksPerMs;
  // Due times never fall along the queue: a reply with no hold behind one due in 2000 ms takes
  // that same due time.
  if (!held_.empty()) due = std::max(due, held_.back().due);
  held_.push_back({due, name, std::vector<uint8_t>(body.data(), body.data() + body.length())});
  if (held_.size() == 1) timer_.start(std::max(holdMs, 0));
}

bool HeldReplies::timerExpired(plat::Timer*) {
  const int64_t now = plat::monotonicNow();
  while (!held_.empty() && held_.front().due <= now) {
    const Held next = std::move(held_.front());
    held_.pop_front();
    write(next.name, next.body.data(), next.body.size());
  }
  if (!held_.empty()) {
    const int64_t left = held_.front().due - now;
    // Rounded up, so half a millisecond left gives 1, not a wakeup before the reply is due.
    timer_.start(static_cast<int32_t>((left + plat::kTicksPerMs - 1) / plat::kTicksPerMs));
  }
  return false;
}

void HeldReplies::write(const std::string& name, const uint8_t* body, size_t size) {
  channel_.writeMsg(name.c_str()).writeBytes(body, static_cast<int32_t>(size));
  channel_.endMsg(true);
}

}  // namespace sysauth
