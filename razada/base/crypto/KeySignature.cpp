/*
 * Hashes the bytes of a public key once, at construction, and takes the short forms from the start
 * of that digest. The hexadecimal text is built then and kept, while the catchphrase is made anew
 * on each call.
 */
#include "crypto/KeySignature.h"

#include "crypto/RsaKey.h"
#include "crypto/Sha.h"
#include "plat/BinToHex.h"
#include "plat/Catchphrase.h"
#include "plat/StrUtil.h"
#include "rdr/MemOutStream.h"

namespace crypto {

namespace {
constexpr size_t kShownBytes = 8;
}

KeySignature::KeySignature(size_t length, const uint8_t* bytes) {
  shaDigest(160, length, bytes, digest_, true);
  text_ = plat::binToHex(kShownBytes, digest_.data());
  plat::strInsertEvery(text_, '-', 2);
}

KeySignature KeySignature::fromRsaKey(const RsaKey& key) {
  // The digest depends on the exact bytes, so another wire form of the same key would give a
  // different signature.
  rdr::MemOutStream out;
  key.writePublic(out, false);
  return KeySignature(static_cast<size_t>(out.length()), out.data());
}

KeySignature::~KeySignature() = default;

plat::DString KeySignature::catchphrase() const {
  plat::DString text;
  makeCatchphrase(text, kShownBytes, digest_.data(), true);
  return text;
}

void makeCatchphrase(plat::DString& result, size_t length, const uint8_t* bytes, bool finalDot) {
  result.clear();
  result.reserve(64);
  std::vector<plat::String> words = plat::mnemonicEncode(length, bytes);
  for (size_t i = 0; i < words.size(); ++i) {
    plat::String& word = words[i];
    // Words 0, 3, 6 and so on open a sentence and first close the one before, which leaves the
    // last stop to finalDot. Six words a to f give "A b c. D e f."
    if (i % 3 == 0) {
      char* w = word.buf();
      if (w && *w >= 'a' && *w <= 'z') *w = static_cast<char>(*w - 'a' + 'A');
      if (i) result.append(". ");
    } else {
      result.append(" ");
    }
    result.append(word.c_str());
  }
  if (finalDot && !words.empty()) result.append(".");
}

}  // namespace crypto
