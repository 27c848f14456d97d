#include "rfb/UpdateTracker.h"

namespace rfb {

namespace {

int64_t boxArea(const Region& r) {
  Rect b = r.boundingRect();
  return static_cast<int64_t>(b.width()) * b.height();
}

Region moved(const Region& r, plat::Point d) {
  Region out(r);
  out.translate(d.x, d.y);
  return out;
}

}  // namespace

UpdateTracker::~UpdateTracker() = default;

SimpleUpdateTracker::SimpleUpdateTracker() = default;
SimpleUpdateTracker::~SimpleUpdateTracker() = default;

void SimpleUpdateTracker::addChanged(const Region& region) {
  if (region.isEmpty()) return;
  mergePending();
  changed_.assignUnion(region);
}

void SimpleUpdateTracker::addCopied(const Region& dest, plat::Point delta) {
  if (dest.isEmpty()) return;
  if (!pendingCopied_.isEmpty() && delta == pendingDelta_) {
    // Another piece of the same move whose source the pending copy has
    // not overwritten: both travel as one copy.
    Region src = moved(dest, plat::Point(-delta.x, -delta.y));
    src.assignIntersect(pendingCopied_);
    if (src.isEmpty()) {
      pendingCopied_.assignUnion(dest);
      return;
    }
  }
  mergePending();
  pendingCopied_ = dest;
  pendingDelta_ = delta;
}

void SimpleUpdateTracker::mergePending() {
  if (pendingCopied_.isEmpty()) return;
  Region src = moved(pendingCopied_, plat::Point(-pendingDelta_.x, -pendingDelta_.y));
  Region overlap;
  overlap.setIntersect(src, copied_);
  if (!overlap.isEmpty()) {
    // The new copy moves pixels that the current one brought: chain them.
    Region stale;
    stale.setIntersect(overlap, changed_);
    stale.translate(pendingDelta_.x, pendingDelta_.y);
    changed_.assignUnion(stale);
    overlap.translate(pendingDelta_.x, pendingDelta_.y);
    Region rest;
    rest.setUnion(pendingCopied_, copied_);
    rest.assignSubtract(overlap);
    changed_.assignUnion(rest);
    copied_ = std::move(overlap);
    copyDelta_ = plat::Point(copyDelta_.x + pendingDelta_.x, copyDelta_.y + pendingDelta_.y);
  } else if (boxArea(copied_) <= boxArea(pendingCopied_)) {
    Region stale;
    stale.setIntersect(src, changed_);
    stale.translate(pendingDelta_.x, pendingDelta_.y);
    changed_.assignUnion(stale);
    changed_.assignUnion(copied_);
    copied_ = pendingCopied_;
    copyDelta_ = pendingDelta_;
  } else {
    changed_.assignUnion(pendingCopied_);
  }
  pendingCopied_.clear();
  pendingDelta_ = plat::Point();
}

UpdateInfo SimpleUpdateTracker::takeUpdate() {
  mergePending();
  UpdateInfo info;
  info.copied.swap(copied_);
  info.copyDelta = copyDelta_;
  info.changed.swap(changed_);
  copyDelta_ = plat::Point();
  return info;
}

}  // namespace rfb
