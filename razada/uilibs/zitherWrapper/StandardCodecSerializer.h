#pragma once

#include <cstdint>

#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace ztw {

// The engine's standard binary value encoding, little-endian throughout.
// Alignment is counted from the stream's position, so a message starts at
// the beginning of its own stream. Stateless: one instance serves all.
class StandardCodecSerializer {
 public:
  // Lists and maps deeper than this are refused when read: the reader
  // recurses, and a message from outside must not exhaust the stack.
  static constexpr int kMaxDepth = 256;

  static StandardCodecSerializer& GetInstance();

  StandardCodecSerializer() = default;
  StandardCodecSerializer(const StandardCodecSerializer&) = delete;
  StandardCodecSerializer& operator=(const StandardCodecSerializer&) = delete;
  virtual ~StandardCodecSerializer();

  virtual void WriteValue(const DataTypesVariant& value, rdr::OutStream& out) const;
  DataTypesVariant ReadValue(rdr::InStream& in) const;
  // Unknown type bytes read as null after a line on standard error. A
  // message that ends early throws rdr::EndOfStream; nothing is allocated
  // beyond what the stream has actually delivered.
  virtual DataTypesVariant ReadValueOfType(uint8_t type, rdr::InStream& in) const;

  // Test seam: takes the unknown-type report in place of standard error
  // (null restores it), so that a fuzzer's own output stays readable.
  static void setUnknownTypeReportForTest(void (*report)(uint8_t type));

  // Sizes and counts: one byte below 254, else 254 and 16 bits, else 255 and 32 bits.
  static void WriteSize(uint32_t size, rdr::OutStream& out);
  static uint32_t ReadSize(rdr::InStream& in);
};

}  // namespace ztw
