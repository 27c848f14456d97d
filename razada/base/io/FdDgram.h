#pragma once

#include <cstdint>

#include "io/Dgram.h"
#include "io/FdManager.h"

namespace io {

// The descriptor side shared by datagram endpoints: non-blocking, driven by
// the thread's descriptor manager while a handler is installed.
class FdDgram : public Dgram, private FdHandler {
 public:
  FdDgram(int fd, bool ownsFd);
  ~FdDgram() override;

  void setHandler(DgramHandler* handler) override;
  int32_t maxDgramSize() override { return sizeHint_; }
  void raiseMaxDgramSize(int32_t size, int option) override;
  uint64_t storedValue() override { return userValue_; }
  void setStoredValue(uint64_t value) override { userValue_ = value; }

  using FdHandler::fd;
  DgramHandler* handler() const { return handler_; }

 private:
  void fdReadable() override;
  void fdManagerGone() override;

  FdManager* manager_ = nullptr;
  DgramHandler* handler_ = nullptr;
  int32_t sizeHint_ = 0;
  uint64_t userValue_ = 0;
};

}  // namespace io
