#include "qvutil/TestFeatures.h"

#include <atomic>
#include <cstdlib>

#include "crypto/Sha.h"
#include "os/Folders.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/FilePtr.h"
#include "plat/HexToBin.h"
#include "plat/LogSrc.h"
#include "plat/MBuf.h"
#include "plat/StrUtil.h"
#include "plat/String.h"

namespace qvutil {

namespace {

plat::LogSrc vlog("TestFeatures");

// Only the digest ships; the key itself stays with whoever runs the tests.
constexpr const char* kBuiltInDigest =
    "bd1186f8481a656abe85819d4ed38d24ae00b4467b0a59c5f80ddf7b5420b8c6";
constexpr int32_t kMaxKeySize = 4096;

plat::String gDigestOverride;
std::atomic<int> gAnswer{-1};

// Whether the key file in dir has the digest.
bool keyMatches(const char* dir, const char* hexDigest) {
  plat::String path = plat::joinPath(dir, "test-features.key");
  try {
    plat::FilePtr file(path.get(), plat::FilePtr::kRead, plat::FilePtr::kNoThrow);
    if (!file.isOpen()) return false;
    plat::MBuf key;
    key.setSecure(true);
    file.readAll(key, kMaxKeySize);
    // An editor's final line feed is not part of the key.
    int32_t n = key.size();
    while (n > 0 && (key.data()[n - 1] == '\n' || key.data()[n - 1] == '\r')) --n;
    plat::MBuf digest;
    crypto::shaDigest(256, static_cast<size_t>(n), key.data(), digest);
    plat::MBuf wanted;
    if (!plat::hexToBin(hexDigest, wanted) || wanted.size() != digest.size()) return false;
    return plat::secureEqual(wanted.data(), digest.data(), digest.size());
  } catch (plat::Exception& e) {
    vlog.debug("Test features key %s: %s", path.get(), e.msg());
    return false;
  }
}

bool decide() {
  const char* dir = os::getSysConfigDir();
  const char* hex = gDigestOverride ? gDigestOverride.get() : kBuiltInDigest;
  bool ok = keyMatches(dir ? dir : "/etc/tolmar", hex);
#ifdef QTM_TEST_FEATURES_DIGEST
  // Test builds only: a second key, made at random when the build folder was
  // configured and kept there, opens the gate from the folder the tests name
  // in the environment. Other builds have neither the digest nor this code.
  if (!ok) {
    const char* testDir = std::getenv("QTM_TEST_FEATURES_DIR");
    if (testDir && *testDir) ok = keyMatches(testDir, QTM_TEST_FEATURES_DIGEST);
  }
#endif
  if (ok) vlog.status("Test features enabled");
  return ok;
}

}  // namespace

bool testFeaturesEnabled() {
  int answer = gAnswer.load();
  if (answer < 0) {
    answer = decide() ? 1 : 0;
    gAnswer = answer;
  }
  return answer != 0;
}

void detail::setTestFeaturesDigestForTest(const char* hexDigest) {
  plat::setStr(gDigestOverride, hexDigest);
  if (!hexDigest) gDigestOverride.reset();
  gAnswer = -1;
}

}  // namespace qvutil
