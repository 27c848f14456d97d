#pragma once

#include <cstdint>

#include "fops/Wire.h"

namespace fops {

// Whatever sends a file's bytes: told what the receiver wants, or that it
// gave up or has everything.
class DataSender {
 public:
  virtual ~DataSender();
  // Bytes up to `position` (exclusive) are wanted.
  virtual void dataReq(TransferId id, uint64_t position) = 0;
  virtual void cancelByReceiver(TransferId id, const plat::Exception& error) = 0;
  virtual void complete(TransferId id) = 0;
};

// Whatever receives a file's bytes.
class DataReceiver {
 public:
  virtual ~DataReceiver();
  virtual void dataChunk(TransferId id, uint64_t position, uint32_t length,
                         const uint8_t* bytes) = 0;
  virtual void cancelBySender(TransferId id, const plat::Exception& error) = 0;
};

}  // namespace fops
