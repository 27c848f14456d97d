/*
 * Keeps one process-wide scale in an atomic; zero or a negative scale is stored as 1.
 */
#include "ui/DisplayScale.h"

#include <atomic>

namespace ui {

namespace {

std::atomic<int> gScale{1};

}  // namespace

int displayScale() { return gScale.load(std::memory_order_relaxed); }

void setDisplayScale(int scale) { gScale.store(scale > 0 ? scale : 1, std::memory_order_relaxed); }

}  // namespace ui
