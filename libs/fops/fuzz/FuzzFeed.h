#pragma once

#include <cstddef>
#include <cstdint>

#include "TwoPartStream.h"
#include "fops/FopsProto.h"
#include "plat/Exception.h"
#include "rdr/MemOutStream.h"

// What the protocol fuzz targets share: a carrier that drops what is
// written, and one message fed in two parts.
namespace fopsfuzz {

class Sink : public fops::FopsProto::Writer {
 public:
  rdr::OutStream& startMsg(const char*) override {
    out_.clear();
    return out_;
  }
  void endMsg() override {}

 private:
  rdr::MemOutStream out_;
};

// False when the message ended early or failed.
inline bool feed(fops::FopsProto& proto, const uint8_t* data, size_t size, size_t cut) {
  qtmfuzz::TwoPartStream in(data, size, cut);
  try {
    while (!proto.processMsg(in)) {
    }
  } catch (const plat::Exception&) {
    return false;
  }
  return true;
}

}  // namespace fopsfuzz
