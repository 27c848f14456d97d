#pragma once

#include <cstdint>
#include <optional>

#include "hosted/HostedException.h"
#include "rdr/InStream.h"

namespace hosted {

// The input stream of a cloud connection, which keeps it while the transport
// beneath changes. Its window is the transport stream's own window, so no
// byte is copied; a stored error makes it unreadable and is thrown by the
// next read that needs more.
class HostedInStream : public rdr::InStream {
 public:
  explicit HostedInStream(rdr::InStream* underlying = nullptr);
  ~HostedInStream() override;

  // Takes the window of a new transport stream. The previous one is not
  // touched again: it may be gone already.
  void setUnderlying(rdr::InStream* underlying);
  rdr::InStream* underlying() const { return underlying_; }

  void setPendingError(const HostedException& error);
  bool hasPendingError() const { return pendingError_.has_value(); }

  int32_t pos() const override;
  void setCheckpoint() override;
  void rewind() override;
  bool atEnd() override;

 protected:
  bool overrun(int32_t need) override;

 private:
  // Moves the transport's read pointer to ours and counts what was read.
  void handBack();
  // Takes the transport's window (empty while an error is stored).
  void take();

  rdr::InStream* underlying_;
  const uint8_t* windowStart_ = nullptr;
  int32_t consumed_ = 0;
  int32_t checkpoint_ = 0;
  std::optional<HostedException> pendingError_;
};

}  // namespace hosted
