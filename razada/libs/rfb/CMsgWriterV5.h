#pragma once

#include "rfb/CMsgWriter.h"

namespace rfb {

// Version 5 frames its messages as version 4 does, the security phase
// included.
class CMsgWriterV5 : public CMsgWriterV4 {
 public:
  CMsgWriterV5(CConnection* conn, rdr::OutStream* underlying) : CMsgWriterV4(conn, underlying) {}
  ~CMsgWriterV5() override;
};

}  // namespace rfb
