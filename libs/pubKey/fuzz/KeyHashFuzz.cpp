// Key entries and DER signatures from any bytes: an even first byte reads
// key entries from the rest until it runs out; an odd one rewrites the rest
// as a DER ECDSA signature. Entries are read whole or refused; a rewritten
// signature is two equal halves no longer than the DER.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "pubKey/KeyHash.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] % 2 == 0) {
    rdr::MemInStream in(data + 1, static_cast<int32_t>(size - 1));
    try {
      while (in.nUnread() > 0) {
        pubKey::KeyHash h = pubKey::KeyHash::read(in);
        if (h.pubkeySha256.size() > pubKey::KeyHash::kMaxHash ||
            h.spkiSha1.size() > pubKey::KeyHash::kMaxHash)
          std::abort();
        // Written again, an entry of a known form reads back the same.
        if (h.pubkeySha256.size() || h.spkiSha1.size()) {
          rdr::MemOutStream out;
          h.write(out);
          rdr::MemInStream again(out.data(), out.length());
          pubKey::KeyHash back = pubKey::KeyHash::read(again);
          if (!(back.pubkeySha256 == h.pubkeySha256) || !(back.spkiSha1 == h.spkiSha1))
            std::abort();
        }
      }
    } catch (const plat::Exception&) {
    }
    return 0;
  }
  plat::MBuf sig;
  sig.assign(static_cast<int32_t>(size - 1), data + 1);
  try {
    pubKey::ecdsaDerToRaw(sig);
    if (sig.size() % 2 || size_t(sig.size()) > size - 1) std::abort();
  } catch (const plat::Exception&) {
    if (size_t(sig.size()) != size - 1) std::abort();  // unchanged on failure
  }
  return 0;
}
