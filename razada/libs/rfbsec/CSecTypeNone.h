#pragma once

#include "rfb/Security.h"

namespace rfbsec {

// Type 1: no exchange at all.
class CSecTypeNone : public rfb::CSecType {
 public:
  explicit CSecTypeNone(rfb::CConnection& conn) : CSecType(1, conn) {}
  bool processMsg() override { return true; }
};

class CSecTypeNoneFactory : public rfb::CSecTypeFactory {
 public:
  std::unique_ptr<rfb::CSecType> create(uint32_t number, rfb::CConnection& conn) override {
    return std::make_unique<CSecTypeNone>(conn);
  }
};

}  // namespace rfbsec
