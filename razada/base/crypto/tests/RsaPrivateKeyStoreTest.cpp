/*
 * Drives the file-backed key store through loading, background generation, saving and failure.
 * Small askers note in a shared Journal when they are served, and a Progress callback notes when
 * generation starts and ends. Generation advances only while a TimerManager is pumped, so the
 * tests that generate create one before the store and turn it with runUntil or processTimers. Each
 * test that touches files works in its own ScratchDir, so no key file carries over to another
 * test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HexBytes.h"
#include "LogCapture.h"
#include "RsaTestKeys.h"
#include "ScratchDir.h"
#include "crypto/CryptoStrings.h"
#include "crypto/RsaPrivateKeyStore.h"
#include "loc/LocaleSetter.h"
#include "loc/Localize.h"
#include "plat/ConfigParameter.h"
#include "plat/Timer.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

using crypto::RsaKey;
using crypto::RsaPrivateKey;
using crypto::RsaPrivateKeyStore;
using crypto::RsaPrivateKeyStoreFile;

namespace {

// Sets the modulus size for one scope. The destructor unsets the same priority that the
// constructor set, so the size does not leak into later tests.
class ModulusBits {
 public:
  explicit ModulusBits(int bits) { crypto::rsaModulusBits.setInt(bits, kPriority); }
  ~ModulusBits() { crypto::rsaModulusBits.unset(kPriority); }

 private:
  static constexpr int kPriority = 1000;
};

// Records the order in which askers are served.
struct Journal {
  std::vector<std::string> calls;
};

// Notes its name before it looks at the key, so the journal shows the call even if check() throws.
// The Journal is held by reference and must outlive the asker.
class PrivateAsker : public crypto::RsaPrivateKeyReady {
 public:
  PrivateAsker(Journal& j, std::string name) : journal_(j), name_(std::move(name)) {}
  void privateKeyReady(RsaPrivateKey& key) override {
    journal_.calls.push_back(name_);
    bits = key.bits();
    key.check();
  }
  int bits = 0;

 private:
  Journal& journal_;
  std::string name_;
};

class PublicAsker : public crypto::RsaPublicKeyReady {
 public:
  PublicAsker(Journal& j, std::string name) : journal_(j), name_(std::move(name)) {}
  void publicKeyReady(const RsaKey& key) override {
    journal_.calls.push_back(name_);
    bits = key.bits();
  }
  int bits = 0;

 private:
  Journal& journal_;
  std::string name_;
};

class Progress : public RsaPrivateKeyStore::Callback {
 public:
  void generating(bool started) override { seen.push_back(started); }
  std::vector<bool> seen;
};

// The cap of 200000 passes turns a generation that never finishes into a failed expectation in the
// caller instead of a hang. The condition is tested before each pass, so nothing runs if it
// already holds.
void runUntil(plat::TimerManager& timers, const std::function<bool()>& done) {
  for (int i = 0; i < 200000 && !done(); ++i) timers.processTimers();
}

// Returns the message of a plat::Exception, or an empty string when nothing was thrown. Other
// exception types pass through and fail the test.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const plat::Exception& e) {
    return e.msg();
  }
  return "";
}

TEST(RsaPrivateKeyStore, AStoredKeyIsHandedOverAtOnce) {
  plattest::ScratchDir dir;
  auto key = cryptotest::loadRsaKey(QTM_TEST_DATA "/rsa1024.hex");
  std::vector<uint8_t> form = cryptotest::privateForm(*key);
  plattest::writeFile(dir / "key", std::string(form.begin(), form.end()), 0600);

  Progress progress;
  // The third argument permits generation when no key is found, and the fourth selects hexadecimal
  // text instead of raw bytes.
  RsaPrivateKeyStoreFile store((dir / "key").c_str(), &progress, true, false);
  Journal journal;
  PrivateAsker asker(journal, "p");
  store.getPrivateKey(&asker);
  // No timer is pumped in this test, so the asker must have been served before getPrivateKey
  // returned.
  EXPECT_EQ(journal.calls, std::vector<std::string>{"p"});
  EXPECT_EQ(asker.bits, 1024);
  EXPECT_FALSE(store.generatingNow());
  EXPECT_TRUE(progress.seen.empty());

  PublicAsker pub(journal, "q");
  store.getPublicKey(&pub);
  EXPECT_EQ(pub.bits, 1024);
  RsaKey read;
  EXPECT_TRUE(store.readPublicKey(read));
  EXPECT_TRUE(read.equals(*key));
  EXPECT_TRUE(store.ensureKey(true, true));
}

TEST(RsaPrivateKeyStore, GeneratesOnceAndServesEveryAsker) {
  ModulusBits bits(1024);
  plattest::ScratchDir dir;
  plat::TimerManager timers(true);
  // Neither sub nor folder exists yet, so saving has to create both directories.
  const std::string path = dir / "sub/folder/key";
  Progress progress;
  Journal journal;
  PrivateAsker first(journal, "private 1"), second(journal, "private 2"),
      cancelled(journal, "cancelled");
  PublicAsker pub(journal, "public");
  {
    RsaPrivateKeyStoreFile store(path.c_str(), &progress, true, false);
    store.getPrivateKey(&first);
    EXPECT_TRUE(store.generatingNow());
    store.getPrivateKey(&second);
    // Asking again while still waiting does not queue a second call. The asker moves behind the
    // others, which is why "private 2" is served before "private 1" below.
    store.getPrivateKey(&first);
    store.getPublicKey(&pub);
    store.getPrivateKey(&cancelled);
    store.cancelGetPrivateKey(&cancelled);
    EXPECT_TRUE(journal.calls.empty());
    runUntil(timers, [&] { return !store.generatingNow(); });
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"private 2", "private 1", "public"}));
    EXPECT_EQ(progress.seen, (std::vector<bool>{true, false}));
    EXPECT_EQ(first.bits, 1024);
    EXPECT_EQ(pub.bits, 1024);
  }
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A 1024-bit key has a 4-byte head, three numbers of 128 bytes and five of 64, so 4 + 384 + 320
  // = 708 bytes.
  EXPECT_EQ(st.st_size, 4 + 3 * 128 + 5 * 64);

  // The next store finds the saved key.
  RsaPrivateKeyStoreFile again(path.c_str(), nullptr, false, false);
  PrivateAsker later(journal, "later");
  again.getPrivateKey(&later);
  EXPECT_EQ(journal.calls.back(), "later");
  EXPECT_FALSE(again.generatingNow());
  // A wait of -1 means that no timer is pending: the finished generation left none behind, and
  // loading the saved key started none.
  EXPECT_EQ(timers.nextWaitMs(), -1);
}

TEST(RsaPrivateKeyStore, MissingKeysAndBadFiles) {
  plattest::ScratchDir dir;
  Journal journal;
  PrivateAsker asker(journal, "p");
  RsaPrivateKeyStoreFile noGenerate((dir / "none").c_str(), nullptr, false, false);
  // Caught by its own type, as the test checks type() as well as the text. ADD_FAILURE covers the
  // case where nothing is thrown.
  try {
    noGenerate.getPrivateKey(&asker);
    ADD_FAILURE();
  } catch (const crypto::RsaPrivateKeyMissing& e) {
    EXPECT_STREQ(e.msg(), "No RSA private key");
    EXPECT_STREQ(e.type(), "RsaPrivateKeyMissing");
  }
  RsaKey pub;
  // Asking for the public key without a file is answered with false, where getPrivateKey throws.
  EXPECT_FALSE(noGenerate.readPublicKey(pub));

  // Generation is allowed here, yet an empty path and a null one both fail with the same message,
  // since there is nowhere to keep a key.
  RsaPrivateKeyStoreFile empty("", nullptr, true, false);
  EXPECT_EQ(errorOf([&] { empty.getPrivateKey(&asker); }), "No private key file specified");
  RsaPrivateKeyStoreFile null(nullptr, nullptr, true, false);
  EXPECT_EQ(errorOf([&] { null.getPrivateKey(&asker); }), "No private key file specified");

  auto key = cryptotest::loadRsaKey(QTM_TEST_DATA "/rsa1024.hex");
  std::vector<uint8_t> form = cryptotest::privateForm(*key);
  const std::string truncated = dir / "truncated";
  // The cut falls inside the third number: the head and two numbers take 4 + 2 * 128 = 260 bytes,
  // so just 40 of its 128 bytes are left.
  plattest::writeFile(truncated, std::string(form.begin(), form.begin() + 300), 0600);
  RsaPrivateKeyStoreFile bad(truncated.c_str(), nullptr, true, false);
  std::string err = errorOf([&] { bad.getPrivateKey(&asker); });
  // rfind with position 0 is a prefix test, so the end of the message may vary. A damaged file is
  // reported and does not start a generation that would replace it.
  EXPECT_EQ(err.rfind("Error getting private key from " + truncated + ": End of", 0), 0u) << err;
  EXPECT_FALSE(bad.generatingNow());

  // Parts that do not belong together.
  std::vector<uint8_t> mixed = form;
  // Offset 388 is where the first 64-byte number begins. Flipping one bit there keeps every length
  // intact, so the file reads to its end and the key's consistency check is what rejects it.
  mixed[4 + 3 * 128 + 10] ^= 1;
  const std::string wrong = dir / "wrong";
  plattest::writeFile(wrong, std::string(mixed.begin(), mixed.end()), 0600);
  RsaPrivateKeyStoreFile invalid(wrong.c_str(), nullptr, true, false);
  err = errorOf([&] { invalid.getPrivateKey(&asker); });
  EXPECT_EQ(err.rfind("Error getting private key from " + wrong + ": RSA key invalid", 0), 0u)
      << err;
  EXPECT_TRUE(journal.calls.empty());
}

TEST(RsaPrivateKeyStore, HexadecimalFormAndAFailedSave) {
  plattest::ScratchDir dir;
  auto key = cryptotest::loadRsaKey(QTM_TEST_DATA "/rsa2048.hex");
  const std::string path = dir / "key.hex";
  RsaPrivateKeyStoreFile store(path.c_str(), nullptr, true, true);
  store.storeKey(*key);
  std::string text = plattest::readFile(path);
  // A 2048-bit key takes 4 + 3 * 256 + 5 * 128 = 1412 bytes, and two digits for each make 2824,
  // with no line break at the end.
  EXPECT_EQ(text.size(), 2824u);
  EXPECT_EQ(text, cryptotest::toHex(cryptotest::privateForm(*key)));
  RsaPrivateKey back;
  EXPECT_TRUE(store.loadKey(back));
  EXPECT_TRUE(back.equals(*key));

  // A key that cannot be saved still reaches the askers; the failure is logged.
  ModulusBits bits(512);
  plat::TimerManager timers(true);
  // A plain file stands where the key's directory should be, so the save must fail.
  plattest::writeFile(dir / "blocker", "x");
  RsaPrivateKeyStoreFile unsaved((dir / "blocker/key").c_str(), nullptr, true, false);
  plat::test::LogCapture capture("RsaPrivateKeyStore");
  Journal journal;
  PrivateAsker asker(journal, "p");
  // Starts the generation with nobody waiting; the asker on the next line joins it. The single log
  // entry expected below shows that one save was tried.
  unsaved.ensureKey(false, true);
  unsaved.getPrivateKey(&asker);
  runUntil(timers, [&] { return !journal.calls.empty(); });
  EXPECT_EQ(asker.bits, 512);
  std::vector<std::string> logged = capture.textsFrom("RsaPrivateKeyStore");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].rfind("Error storing private key: ", 0), 0u) << logged[0];
}

// A readable file left at the temporary name (an interrupted save, or a
// local user's doing) never makes the saved key readable by others.
TEST(RsaPrivateKeyStore, AStaleTemporaryFileDoesNotWidenTheKeyFile) {
  plattest::ScratchDir dir;
  auto key = cryptotest::loadRsaKey(QTM_TEST_DATA "/rsa1024.hex");
  const std::string path = dir / "key";
  plattest::writeFile(path + ".tmp", "stale", 0644);
  RsaPrivateKeyStoreFile store(path.c_str(), nullptr, false, true);
  // Opening an existing file keeps its mode, so a creation mode of 0600 alone would leave the
  // stale file's 0644 on the key.
  store.storeKey(*key);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  RsaPrivateKey back;
  EXPECT_TRUE(store.loadKey(back));
  EXPECT_TRUE(back.equals(*key));
}

TEST(RsaPrivateKeyStore, DestroyedWhileGenerating) {
  ModulusBits bits(2048);
  plattest::ScratchDir dir;
  plat::TimerManager timers(true);
  Journal journal;
  PrivateAsker asker(journal, "p");
  {
    RsaPrivateKeyStoreFile store((dir / "key").c_str(), nullptr, true, false);
    store.getPrivateKey(&asker);
    // One pass puts the generation under way without finishing it. The store then goes out of
    // scope with an asker still waiting, and must take its timer with it and call nobody.
    timers.processTimers();
  }
  EXPECT_EQ(timers.nextWaitMs(), -1);
  EXPECT_TRUE(journal.calls.empty());
}

TEST(RsaPrivateKeyStore, CommandLineProgressTexts) {
  const loc::Catalogue& cat = crypto::catalogue();
  ASSERT_EQ(cat.count, 5u);
  const char* order[] = {"de", "es", "fr", "en", "pt"};
  for (size_t i = 0; i < cat.count; ++i) {
    EXPECT_STREQ(cat.languages[i].language, order[i]);
    // The counts are asserted, not just expected, because the loops index by them. The strict
    // comparison below also rules out duplicate identifiers.
    ASSERT_EQ(cat.languages[i].count, 3u);
    // Ascending identifiers, as the store expects.
    for (size_t j = 1; j < 3; ++j)
      EXPECT_LT(std::strcmp(cat.languages[i].entries[j - 1].id, cat.languages[i].entries[j].id), 0);
  }
  EXPECT_STREQ(loc::Localize::instance().tableText("de", "crypto_param_rsaprivatekeyfile"),
               "Datei, die den privaten RSA-Schlüssel enthält.");
  EXPECT_STREQ(loc::Localize::instance().tableText("en", "crypto_rsastore_generatingkeydone"),
               "done");
  // One callback serves both languages, so it has to look up its texts on each call and not when
  // it is built.
  RsaPrivateKeyStore::CmdLineGenCallback cb;
  for (const char* language : {"en", "de"}) {
    loc::LocaleSetter setter(language);
    testing::internal::CaptureStdout();
    cb.generating(true);
    cb.generating(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string(language) == "en" ? "Generating private key... done\n"
                                            : "Privater Schlüssel wird generiert... fertig\n");
  }
}

}  // namespace
