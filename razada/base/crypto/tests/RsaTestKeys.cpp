/*
 * Loads RSA test keys from hexadecimal files and turns a key back into its private wire bytes for
 * comparison.
 */
#include "RsaTestKeys.h"

#include <fstream>
#include <sstream>

#include "HexBytes.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace cryptotest {

// Trailing line ends are stripped, since they are not digits. A file that cannot be opened yields
// an empty string here.
std::vector<uint8_t> readHexFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  std::string hex = s.str();
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  return fromHex(hex);
}

// Runs check() so that inconsistent test data shows up here and not in a later assertion.
std::unique_ptr<crypto::RsaPrivateKey> loadRsaKey(const std::string& path) {
  std::vector<uint8_t> form = readHexFile(path);
  auto key = std::make_unique<crypto::RsaPrivateKey>();
  rdr::MemInStream in(form.data(), static_cast<int32_t>(form.size()));
  key->readPrivate(in);
  key->check();
  return key;
}

std::vector<uint8_t> privateForm(const crypto::RsaPrivateKey& key) {
  rdr::MemOutStream out;
  key.writePrivate(out);
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

}  // namespace cryptotest
