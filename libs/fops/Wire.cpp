/*
 * Encodes and decodes the ids, error records and paths that the messages share, and formats ids
 * and errors for logs. Each reader takes its fields in the order the matching writer puts them, so
 * the two have to change together.
 */
#include "fops/Wire.h"

#include <cstdio>

#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace fops {

namespace {

// Message and type texts come as the peer sent them; Exception::append
// cuts them on a character boundary.
class RecordBuilder : public plat::Exception {
 public:
  RecordBuilder(const char* message, const char* type) {
    append(message);
    setType(type);
  }
};

}  // namespace

ErrorRecord::ErrorRecord(const char* message, const char* type)
    : plat::Exception(RecordBuilder(message ? message : "", type ? type : "")) {}

ErrorRecord::~ErrorRecord() = default;

// An id of 0x0000000500000002 shows as "2.5". The longest text, two halves of ten digits and the
// dot, takes 22 bytes with its NUL and fits text_.
IdText::IdText(TransferId id) {
  std::snprintf(text_, sizeof text_, "%u.%u", static_cast<unsigned>(id & 0xffffffffu),
                static_cast<unsigned>(id >> 32));
}

ResultText::ResultText(const plat::Exception& e) { plat::exceptionText(text_, e, "ok"); }

void writeId(rdr::OutStream& out, TransferId id) {
  out.writeU32(static_cast<uint32_t>(id));
  out.writeU32(static_cast<uint32_t>(id >> 32));
}

TransferId readId(rdr::InStream& in) {
  // Two statements fix the order of the reads; within one expression the compiler could read the
  // high half first.
  uint64_t low = in.readU32();
  uint64_t high = in.readU32();
  return low | (high << 32);
}

void writeError(rdr::OutStream& out, const plat::Exception& error) {
  out.writeString8(error.msg());
  out.writeString8(error.type());
}

ErrorRecord readError(rdr::InStream& in) {
  plat::String message = in.readString8(true);
  plat::String type = in.readString8(true);
  return ErrorRecord(message.c_str(), type.c_str());
}

plat::String readPath(rdr::InStream& in) { return in.readString(kMaxPathLength, true); }

void writePath(rdr::OutStream& out, const char* path) { out.writeString(path); }

}  // namespace fops
