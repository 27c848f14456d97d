// What a connection process sends its address book, as the address book
// reads it: a "save" record (kept only for the child's own UUID) or a
// "saveThumb" thumbnail, which then becomes a user record's picture. The
// first byte picks the message; the rest is its payload.
#include <cstddef>
#include <cstdint>

#include "entVwr/AbChildMgr.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  rdr::MemInStream in(data + 1, static_cast<int32_t>(size - 1));
  plat::Uuid expected;
  expected.bytes[0] = 0x42;
  try {
    if (data[0] & 1) {
      plat::MBuf thumb;
      entVwr::readSavedThumb(in, thumb);
      vwr::ServerRec rec;
      if (!thumb.empty()) rec.setThumbnail(thumb);
    } else {
      vwr::ServerRecPtr saved = entVwr::readSavedRecord(in, expected);
      // What is kept is written to the record's file.
      rdr::MemOutStream out;
      saved->write(out);
      vwr::ServerRec copy(*saved);
      copy.clearPassword();
    }
  } catch (const plat::Exception&) {
  }
  return 0;
}
