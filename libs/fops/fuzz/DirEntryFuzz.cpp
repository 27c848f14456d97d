// A directory entry or an entry list from any bytes. The first byte chooses
// what is read (bit 0: a list; bit 1: an entry whose name may be empty), the
// second where the input is cut in two deliveries. Reading fails cleanly or
// gives entries that, written again, read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "TwoPartStream.h"
#include "fops/DirEntry.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

// Reads on after would-blocks until done; the stream's end or any error
// leaves through the exception.
template <class Read>
void resume(Read read) {
  for (;;) {
    try {
      read();
      return;
    } catch (const rdr::BlockException&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool list = data[0] & 1;
  const bool allowEmptyName = data[0] & 2;
  qtmfuzz::TwoPartStream in(data + 2, size - 2, data[1] * ((size - 2) / 256 + 1));
  std::vector<fops::DirEntry> entries;
  try {
    if (list) {
      fops::DirEntry::ListProgress progress;
      resume([&] { fops::DirEntry::readList(entries, in, progress); });
    } else {
      entries.emplace_back();
      resume([&] { entries[0].read(in, allowEmptyName); });
    }
  } catch (const plat::Exception&) {
    return 0;
  }

  rdr::MemOutStream out;
  if (list)
    fops::DirEntry::writeList(entries, out);
  else
    entries[0].write(out);
  rdr::MemInStream again(out.data(), out.length());
  std::vector<fops::DirEntry> second;
  if (list) {
    fops::DirEntry::ListProgress progress;
    fops::DirEntry::readList(second, again, progress);
  } else {
    second.emplace_back();
    second[0].read(again, allowEmptyName);
  }
  if (!again.atEnd() || second != entries) std::abort();
  return 0;
}
