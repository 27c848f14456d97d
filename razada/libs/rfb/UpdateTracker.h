#pragma once

#include "plat/Point.h"
#include "rfb/Region.h"

namespace rfb {

// What one framebuffer update carries: pixels of `copied` at (x, y) come
// from (x - dx, y - dy); `changed` must be sent as pixels.
struct UpdateInfo {
  Region copied;
  plat::Point copyDelta;
  Region changed;

  bool isEmpty() const { return copied.isEmpty() && changed.isEmpty(); }
};

class UpdateTracker {
 public:
  virtual ~UpdateTracker();
  // The pixels now in `dest` came from `dest` moved by (-delta.x, -delta.y).
  virtual void addCopied(const Region& dest, plat::Point delta) = 0;
  virtual void addChanged(const Region& region) = 0;
};

// Keeps at most one copy offset: the latest copy waits as pending, and is
// folded into the current copy (or turned into changes) when anything else
// arrives or the update is taken.
class SimpleUpdateTracker : public UpdateTracker {
 public:
  SimpleUpdateTracker();
  ~SimpleUpdateTracker() override;

  void addCopied(const Region& dest, plat::Point delta) override;
  void addChanged(const Region& region) override;

  // Moves the collected update out, leaving the tracker empty.
  UpdateInfo takeUpdate();
  bool isEmpty() const {
    return copied_.isEmpty() && changed_.isEmpty() && pendingCopied_.isEmpty();
  }

 private:
  void mergePending();

  Region copied_;
  plat::Point copyDelta_;
  Region changed_;
  Region pendingCopied_;
  plat::Point pendingDelta_;
};

}  // namespace rfb
