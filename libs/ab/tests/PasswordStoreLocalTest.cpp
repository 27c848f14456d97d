// The password file: both entry forms, the master password and its lock
// states on a fake clock, an independent sealer and opener (python3's
// cryptography) both ways, and files that fail to load.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "LogCapture.h"
#include "ScratchDir.h"
#include "ab/PasswordStoreLocal.h"
#include "os/PersistentStore.h"
#include "plat/BinToHex.h"
#include "plat/Json.h"
#include "plat/ObfPasswd.h"

namespace {

using ab::PasswordStoreLocal;
using Store = std::unique_ptr<PasswordStoreLocal>;

// Also where the test removed the store's whole folder.
void writeAll(const std::string& path, const std::string& text) {
  ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
  // The result of mkdir is ignored, because the folder usually exists already. It makes one level
  // only, so the parent folder must be there.
  plattest::writeFile(path, text, 0600);
}

// Runs a command; its standard output.
std::string run(const std::string& command, int* status = nullptr) {
  // The command goes through the shell, so callers put their own quotes around words with spaces
  // and around file names.
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose waits for the child and returns its wait status, not the bare exit code, so callers
  // compare it with 0 only. A pipe that did not open gives -1 and empty output.
  const int rc = p ? pclose(p) : -1;
  if (status) *status = rc;
  return out;
}

// The script's "read" takes the master password and a password file on standard input and prints
// name=password lines. Its "write" takes the master password, rounds, salt, seed variant and
// name=password pairs, and prints a file.
const std::string kPython = std::string("python3 ") + QTM_TEST_DATA + "/password_file.py";

// The order of the members matters: the file store is built on the folder's path and the timers on
// the clock's address. Stores opened in a test body are destroyed before any of these.
struct LocalStore : testing::Test {
  plattest::ScratchDir dir;
  os::PersistentStoreFile files{dir.path().c_str()};
  plattest::FakeClock clock;
  plat::TimerManager timers{true, &clock};

  // The time-out parameter is static and outlives each test, so a value set by one test would
  // otherwise change the lock times of the next.
  ~LocalStore() override {
    PasswordStoreLocal::masterTimeoutParam().unset(plat::kPriorityPreference);
  }

  // Each call builds another store on the same files, which is how the tests play a restart. A
  // fixed count of 1000 rounds keeps the tests quick, 0 lets the store calibrate its rounds, and a
  // lifetime of -1 leaves the time-out to the parameter.
  Store open(int fixedRounds = 1000, int lifetimeMs = -1, const char* type = "File") {
    return std::make_unique<PasswordStoreLocal>(&files, type, fixedRounds, lifetimeMs);
  }
  std::string file(const char* key = "passwords.json") { return plattest::readFile(dir / key); }
  // The file is read and parsed anew on each call, so the result shows what was saved last. The
  // reader works on the local text, which has to stay alive until the parse is done.
  plat::SharedPtr<plat::JsonValue> json() {
    std::string text = file();
    plat::JsonReader reader(text.data(), static_cast<int32_t>(text.size()));
    return plat::JsonValue::parse(reader);
  }
  // The characters belong to a tree that lives only until the end of this expression, so they are
  // copied into a std::string here.
  std::string entry(const char* name) {
    return json()->asObject().get("entries")->asObject().get(name)->asString().c_str();
  }
  // Folds three outcomes into one string: no readable entry, an entry with a null password, and
  // the password itself. The exception of a locked store passes through, and tests rely on that.
  static std::string get(PasswordStoreLocal& s, const char* name) {
    plat::SecureString pw;
    if (!s.get(name, pw)) return "<none>";
    return pw.isNull() ? "<null>" : pw.c_str();
  }
  // Moving the clock locks nothing by itself; a key whose time is up is dropped when the timers
  // are processed.
  void advanceMs(int64_t ms) {
    clock.advanceMs(ms);
    timers.processTimers();
  }
};

std::string stored(const char* password) {
  plat::MBuf b;
  plat::ObfPasswd::obfuscate(b, password);
  return plat::binToHex(static_cast<size_t>(b.size()), b.data()).c_str();
}

TEST_F(LocalStore, PlainEntriesKeepTheStoredFormInAPrivateFileAcrossRestarts) {
  {
    // This store ends with the block, so what the later one knows can come only from the file.
    Store s = open();
    EXPECT_TRUE(s->isEmpty());
    s->set("a", "short");
    s->set("b", "ninechars");
    s->set("c", "pässwort");
    s->remove("b");
    EXPECT_FALSE(s->isEncrypted());
  }
  struct stat st;
  ASSERT_EQ(::stat((dir / "passwords.json").c_str(), &st), 0);
  // The mask leaves the permission bits. No test helper wrote this file, so the mode is the one
  // the store gave it: read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto root = json();
  // Without a master password no "masterPublic" is written, so the entries come first.
  EXPECT_STREQ(root->asObject().members()[0].name.c_str(), "entries");
  EXPECT_FALSE(root->asObject().find("masterPublic"));
  EXPECT_STREQ(root->asObject().get("storeType")->asString().c_str(), "File");
  EXPECT_EQ(entry("a"), stored("short"));
  // Five characters fill one block of 8 bytes, which is 16 hex digits. "pässwort" has eight
  // letters but nine bytes in UTF-8, so it needs a second block.
  EXPECT_EQ(entry("a").size(), 16u);
  EXPECT_EQ(entry("c").size(), 16u + 16u + 8u) << "two blocks and the UTF8 marker";
  EXPECT_EQ(entry("c").substr(32), "55544638");

  // The capture starts before the store is opened, to catch the line logged while loading. The
  // single line expected below also shows that reading, listing and asking for a removed entry log
  // nothing.
  plat::test::LogCapture logs("PasswordStore");
  Store again = open();
  EXPECT_EQ(get(*again, "a"), "short");
  EXPECT_EQ(get(*again, "c"), "pässwort");
  EXPECT_EQ(get(*again, "b"), "<none>");
  EXPECT_TRUE(again->has("c"));
  EXPECT_FALSE(again->has("b"));
  std::vector<ab::PasswordStore::Entry> all;
  again->list(all);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_STREQ(all[1].first.c_str(), "c");
  EXPECT_EQ(logs.lines(),
            (std::vector<std::string>{"100 PasswordStore: Loaded 2 password entries"}));
  again->remove("a");
  again.reset();
  plat::test::LogCapture one("PasswordStore");
  // A temporary store, gone at the end of the statement; only its load line is wanted, here with
  // the singular "entry".
  open();
  EXPECT_EQ(one.lines(), (std::vector<std::string>{"100 PasswordStore: Loaded 1 password entry"}));
}

TEST_F(LocalStore, AMasterPasswordSealsEveryEntryAsTheIndependentReaderOpensIt) {
  Store s = open(0);
  // Both entries are set before the master password, so setMasterPassword has to convert entries
  // that are already stored in the plain form.
  s->set("11111111-2222-3333-4444-555555555555", "first");
  s->set("other", "zweites Kennwort ä");
  s->setMasterPassword(nullptr, "master words");
  EXPECT_TRUE(s->isUnlocked());
  const std::string mp = json()->asObject().get("masterPublic")->asString().c_str();
  // "1$rounds$salt$key": calibrated rounds in steps of 10,000, 16 bytes of
  // salt, the key's length byte 0x20 and 32 bytes.
  const size_t d1 = mp.find('$'), d2 = mp.find('$', d1 + 1), d3 = mp.find('$', d2 + 1);
  ASSERT_NE(d3, std::string::npos) << mp;
  EXPECT_EQ(mp.substr(0, d1), "1");
  const long rounds = std::stol(mp.substr(d1 + 1, d2 - d1 - 1));
  EXPECT_GE(rounds, 210000) << "the least for PBKDF2-HMAC-SHA-512, however busy the machine";
  EXPECT_EQ(rounds % 10000, 0);
  EXPECT_EQ(d3 - d2 - 1, 32u);
  EXPECT_EQ(mp.size() - d3 - 1, 66u);
  EXPECT_EQ(mp.substr(d3 + 1, 2), "20");
  EXPECT_STREQ(json()->asObject().members()[0].name.c_str(), "masterPublic");
  const std::string sealed = entry("other");
  // A sealed entry is 66 digits of key, a colon, then a 16-byte tag and as many bytes as the
  // password has. This password has 19 bytes in UTF-8, so the length is 66 + 1 + 2 * 35 = 137.
  EXPECT_EQ(sealed.find(':'), 66u);
  EXPECT_EQ(sealed.size(), 66u + 1 + 2 * (16 + std::string("zweites Kennwort ä").size()));

  writeAll(dir / "copy.json", file());
  int status = 0;
  const std::string out =
      run(kPython + " read 'master words' < '" + (dir / "copy.json") + "'", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "11111111-2222-3333-4444-555555555555=first\nother=zweites Kennwort ä\n");
}

TEST_F(LocalStore, FilesOfTheIndependentWriterOpenInBothSeedVariants) {
  for (int variant : {0, 1}) {
    SCOPED_TRACE(variant);
    int status = 0;
    const std::string text =
        run(kPython + " write 'their master' 2000 00112233445566778899aabbccddeeff " +
                std::to_string(variant) + " one=eins 'two=zwei drei'",
            &status);
    // Stops here if the script failed, so that its output is not taken for a password file.
    ASSERT_EQ(status, 0) << text;
    writeAll(dir / "passwords.json", text);
    // Fixed rounds: the unlock keeps their key (a calibrating store seals
    // a file of fewer rounds again, as the ten-thousand-round test shows).
    Store s = open(2000);
    // The file tells that there is a master password but does not hold it, so a loaded store
    // starts locked.
    ASSERT_TRUE(s->isEncrypted());
    EXPECT_FALSE(s->isUnlocked());
    EXPECT_THROW(get(*s, "one"), ab::MasterPasswordRequiredException);
    EXPECT_THROW(s->checkMasterPassword("not theirs"), plat::Exception);
    EXPECT_FALSE(s->isUnlocked());
    s->checkMasterPassword("their master");
    EXPECT_EQ(get(*s, "one"), "eins");
    EXPECT_EQ(get(*s, "two"), "zwei drei");
    // Ours, sealed to their key, opens on their side.
    s->set("three", "drei");
    writeAll(dir / "copy.json", file());
    EXPECT_EQ(run(kPython + " read 'their master' < '" + (dir / "copy.json") + "'"),
              "one=eins\ntwo=zwei drei\nthree=drei\n");
    // Setting an entry left the writer's rounds and salt as they were; a new key would have made
    // the older entries unreadable.
    EXPECT_NE(file().find("1$2000$00112233445566778899aabbccddeeff$20"), std::string::npos);
  }
}

TEST_F(LocalStore, AFileSealedWithTenThousandRoundsStillOpens) {
  // Written by the independent writer: master "sealed long ago", 10,000
  // rounds, as stores calibrated on a busy machine were.
  writeAll(dir / "passwords.json",
           plattest::readFile(std::string(QTM_TEST_DATA) + "/passwords_10000_rounds.json"));
  // With 0 the store calibrates, and that is what makes the unlock below seal the file again.
  Store s = open(0);
  ASSERT_TRUE(s->isEncrypted());
  EXPECT_THROW(s->checkMasterPassword("sealed long"), plat::Exception);
  s->checkMasterPassword("sealed long ago");
  EXPECT_EQ(get(*s, "work"), "Büro 42");
  EXPECT_EQ(get(*s, "home"), "tür");
  // The unlock sealed the file again with the rounds a new one gets.
  EXPECT_EQ(file().find("1$10000$"), std::string::npos);
  const std::string sealed = json()->asObject().get("masterPublic")->asString().c_str();
  int rounds = 0;
  ASSERT_EQ(sscanf(sealed.c_str(), "1$%d$", &rounds), 1);
  EXPECT_GE(rounds, 210000);
  {
    // Opened again: enough rounds, so the file stays as it is.
    Store restretched = open(0);
    restretched->checkMasterPassword("sealed long ago");
    EXPECT_EQ(get(*restretched, "work"), "Büro 42");
    // The whole string is compared, salt and key included, so a second sealing with the same
    // number of rounds would show as well.
    EXPECT_EQ(json()->asObject().get("masterPublic")->asString().c_str(), sealed);
  }
  // A new master password is stretched as any new one.
  s->setMasterPassword("sealed long ago", "newer words");
  EXPECT_EQ(file().find("1$10000$"), std::string::npos);
  Store again = open(0);
  again->checkMasterPassword("newer words");
  EXPECT_EQ(get(*again, "home"), "tür");
}

// The three states by operation, on the fake clock.
TEST_F(LocalStore, LockStatesByOperation) {
  enum State { kPlain, kLocked, kUnlocked };
  const char* names[] = {"Plain", "Locked", "Unlocked"};
  // Encryption is asked first, because locked and unlocked are told apart only for a store with a
  // master password.
  auto stateOf = [](PasswordStoreLocal& s) {
    return !s.isEncrypted() ? kPlain : s.isUnlocked() ? kUnlocked : kLocked;
  };
  // A store with one entry "e" = "pw" in the state.
  auto make = [&](State state) {
    // Removing with a null key empties the storage, so nothing from an earlier case is loaded.
    files.remove(nullptr);
    Store s = open();
    s->set("e", "pw");
    if (state != kPlain) s->setMasterPassword(nullptr, "m");
    // Setting a master password leaves the store unlocked, so the locked state takes this extra
    // step.
    if (state == kLocked) s->lock();
    return s;
  };
  struct Case {
    State from;
    const char* op;
    std::function<std::string(PasswordStoreLocal&)> run;
    std::string result;
    State to;
  };
  auto read = [](PasswordStoreLocal& s) {
    try {
      return get(s, "e");
    } catch (const ab::MasterPasswordRequiredException&) {
      return std::string("locked");
    }
  };
  // Turns the outcome into text for the table: "ok", or the message of the exception.
  auto check = [](const char* pw) {
    return [pw](PasswordStoreLocal& s) {
      try {
        s.checkMasterPassword(pw);
        return std::string("ok");
      } catch (const plat::Exception& e) {
        return std::string(e.msg());
      }
    };
  };
  // Asks has() and not get(), because get() throws while the store is locked and this operation
  // runs in all three states.
  auto setThenRead = [&](PasswordStoreLocal& s) {
    s.set("n", "new");
    return s.has("n") ? std::string("kept") : std::string("lost");
  };
  auto lock = [](PasswordStoreLocal& s) {
    s.lock();
    return std::string();
  };
  auto wait = [&](int64_t seconds) {
    // The seconds are captured by value, since the parameter is gone by the time the table runs
    // this function.
    return [this, seconds](PasswordStoreLocal&) {
      advanceMs(seconds * 1000);
      return std::string();
    };
  };
  // The default time-out is 900 seconds: after 899 the key is still there, after 900 it is gone.
  // Setting works while locked because sealing needs only the public key. A plain store accepts
  // any password in a check, and a wrong one does not lock an unlocked store.
  const Case cases[] = {
      {kPlain, "get", read, "pw", kPlain},
      {kPlain, "set", setThenRead, "kept", kPlain},
      {kPlain, "check", check("any"), "ok", kPlain},
      {kPlain, "899 s", wait(899), "", kPlain},
      {kLocked, "get", read, "locked", kLocked},
      {kLocked, "set", setThenRead, "kept", kLocked},
      {kLocked, "check wrong", check("x"), "Password mismatch", kLocked},
      {kLocked, "check right", check("m"), "ok", kUnlocked},
      {kUnlocked, "get", read, "pw", kUnlocked},
      {kUnlocked, "set", setThenRead, "kept", kUnlocked},
      {kUnlocked, "lock", lock, "", kLocked},
      {kUnlocked, "check wrong", check("x"), "Password mismatch", kUnlocked},
      {kUnlocked, "899 s", wait(899), "", kUnlocked},
      {kUnlocked, "900 s", wait(900), "", kLocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(names[c.from]) + " " + c.op);
    Store s = make(c.from);
    ASSERT_EQ(stateOf(*s), c.from);
    EXPECT_EQ(c.run(*s), c.result);
    EXPECT_EQ(stateOf(*s), c.to);
    // What was set while locked opens once unlocked.
    if (c.to != kPlain) s->checkMasterPassword("m");
    // Whatever the operation was, the entry made at the start must still be readable.
    EXPECT_EQ(get(*s, "e"), "pw");
  }

  // A time-out of 0 drops the key at the next pass of the timers.
  PasswordStoreLocal::masterTimeoutParam().setInt(0, plat::kPriorityPreference);
  Store s = make(kUnlocked);
  EXPECT_TRUE(s->isUnlocked());
  timers.processTimers();
  EXPECT_FALSE(s->isUnlocked());
  // A store with its own lifetime ignores the parameter.
  files.remove(nullptr);
  // The parameter is still 0 here, so this store would lock at the first pass if it followed it.
  // Instead it holds at 4999 ms and locks at 5000.
  Store fixed = open(1000, 5000);
  fixed->setMasterPassword(nullptr, "m");
  advanceMs(4999);
  EXPECT_TRUE(fixed->isUnlocked());
  advanceMs(1);
  EXPECT_FALSE(fixed->isUnlocked());
}

TEST_F(LocalStore, ATimeOutChangedWhileUnlockedCountsFromTheUnlock) {
  Store s = open();
  s->setMasterPassword(nullptr, "m");
  advanceMs(600 * 1000);
  // Changed 600 seconds after the unlock: the key lasts to 1200 seconds in all, so it is there at
  // 1199. The old time-out would have ended it at 900, and counting from the change would have
  // kept it until 1800.
  PasswordStoreLocal::masterTimeoutParam().setInt(1200, plat::kPriorityPreference);
  advanceMs(599 * 1000);
  EXPECT_TRUE(s->isUnlocked());
  advanceMs(1000);
  EXPECT_FALSE(s->isUnlocked());

  s->checkMasterPassword("m");
  // The time-out is still 1200 seconds at this point, so the key outlives these 600.
  advanceMs(600 * 1000);
  // Already longer than the new time-out: gone at the next pass.
  PasswordStoreLocal::masterTimeoutParam().setInt(300, plat::kPriorityPreference);
  EXPECT_TRUE(s->isUnlocked());
  timers.processTimers();
  EXPECT_FALSE(s->isUnlocked());
}

TEST_F(LocalStore, AChangedOrRemovedMasterPasswordConvertsEveryEntryOrNothing) {
  Store s = open();
  s->set("a", "alpha");
  s->set("b", "beta");
  s->setMasterPassword(nullptr, "old");
  // Locked first, so the changes below must work from the old password given and not from a key
  // still in memory.
  s->lock();
  const std::string before = file();

  EXPECT_THROW(s->setMasterPassword(nullptr, "new"), ab::MasterPasswordRequiredException);
  try {
    s->setMasterPassword("wrong", "new");
    ADD_FAILURE() << "a wrong old password changed it";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Password mismatch");
  }
  EXPECT_EQ(file(), before);
  EXPECT_FALSE(s->isUnlocked());

  s->setMasterPassword("old", "new");
  EXPECT_THROW(s->checkMasterPassword("old"), plat::Exception);
  // Locking again makes the next check prove that the new password really gives the key back.
  s->lock();
  s->checkMasterPassword("new");
  EXPECT_EQ(get(*s, "a"), "alpha");

  // An entry that cannot be opened stops the change: the file, the keys
  // and the other entries stay as they were.
  std::string damaged = file();
  // The searched text is five characters long, so this is the index of the first digit of b's
  // value. The assertion below adds the same 5, because a failed find would wrap round to 4. The
  // search needs the file written without spaces after the colon.
  const size_t at = damaged.find("\"b\":\"") + 5;
  ASSERT_NE(at, std::string::npos + 5);
  // Digits 0 to 65 are the key and 66 is the colon, so 70 lies in the second byte of the tag.
  // Swapping 0 and 1 keeps it a valid hex digit: the entry still parses and fails only when it is
  // opened.
  damaged[at + 70] = damaged[at + 70] == '0' ? '1' : '0';
  writeAll(dir / "passwords.json", damaged);
  Store d = open();
  // One pass changes the password and one removes it, on the same store, so the first failure must
  // leave it fit for the second. The cast lets the list have one element type.
  for (const char* next : {"newer", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(next ? next : "removed");
    try {
      d->setMasterPassword("new", next);
      ADD_FAILURE() << "converted with a damaged entry";
    } catch (const plat::Exception& e) {
      EXPECT_NE(std::string(e.msg()).find("Error decrypting entry"), std::string::npos) << e.msg();
    }
    EXPECT_EQ(file(), damaged);
    EXPECT_TRUE(d->isEncrypted());
    // The old password given was right, but a change that fails does not leave the store unlocked.
    EXPECT_FALSE(d->isUnlocked());
  }
  d->checkMasterPassword("new");
  EXPECT_EQ(get(*d, "a"), "alpha");

  // Removed with every entry readable: the stored form again.
  d->remove("b");
  d->setMasterPassword("new", nullptr);
  EXPECT_FALSE(d->isEncrypted());
  EXPECT_EQ(entry("a"), stored("alpha"));
  EXPECT_FALSE(json()->asObject().find("masterPublic"));

  // A plain store with a damaged entry does not take a master password.
  writeAll(dir / "passwords.json",
           R"({"entries": {"a": ")" + stored("alpha") + R"(", "b": "abc"}, "storeType": "File"})");
  Store p = open();
  const std::string plainBefore = file();
  // The value "abc" has an odd number of digits and cannot be read back, so there is nothing to
  // seal for it and the whole change is refused.
  EXPECT_THROW(p->setMasterPassword(nullptr, "m"), plat::Exception);
  EXPECT_FALSE(p->isEncrypted());
  EXPECT_EQ(file(), plainBefore);
}

TEST_F(LocalStore, DamagedEntriesAreLoggedAndLeftOutAndMissingOnesAreNot) {
  Store s = open();
  s->setMasterPassword(nullptr, "m");
  s->set("a", "alpha");
  s->set("b", "beta");
  const std::string a = entry("a");
  // Replaces only the entries of the current file and keeps its master key, so "m" still opens it.
  // The first closing brace after "entries" ends that object, since the values hold only digits
  // and colons.
  auto withEntries = [&](const std::string& entries) {
    std::string text = file();
    const size_t from = text.find("\"entries\"");
    const size_t to = text.find('}', from);
    return text.substr(0, from) + "\"entries\": {" + entries + text.substr(to);
  };
  // Positions follow the sealed form, with the colon at 66. The first case drops the colon, the
  // cut tag keeps 30 digits, which is 15 of its 16 bytes, and the short key loses its last byte.
  // The value under another name is undamaged: it fails because the seal is bound to the entry's
  // name.
  struct Case {
    const char* what;
    std::string value;
    const char* error;
  } cases[] = {
      {"no colon", a.substr(0, 66) + a.substr(67), "Error in encrypted password data"},
      {"odd digits", a + "0", "Error in encrypted password data"},
      {"another name's", a, "AES authentication failure"},
      {"cut tag", a.substr(0, 67 + 30), "invalid data"},
      {"short key", a.substr(0, 64) + a.substr(66), "Error in encrypted password data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeAll(dir / "passwords.json",
             withEntries("\"b\": \"" + entry("b") + "\", \"x\": \"" + c.value + "\""));
    Store d = open();
    d->checkMasterPassword("m");
    // Started after loading and unlocking, so only the reads are captured. Getting "x" and listing
    // log the error once each, and the missing entry logs nothing, which gives the two lines
    // expected.
    plat::test::LogCapture logs("PasswordStore");
    EXPECT_EQ(get(*d, "x"), "<none>");
    EXPECT_EQ(get(*d, "missing"), "<none>");
    std::vector<ab::PasswordStore::Entry> all;
    d->list(all);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_STREQ(all[0].second.c_str(), "beta");
    const std::string expected = std::string("0 PasswordStore: Error decrypting entry: ") + c.error;
    EXPECT_EQ(logs.lines(), (std::vector<std::string>{expected, expected}));
  }
  writeAll(dir / "passwords.json",
           R"({"entries": {"odd": "abc", "bad": "0123456789"}, "storeType": "File"})");
  plat::test::LogCapture logs("PasswordStore");
  // Loading does not open the entries, so both damaged ones are counted. "abc" is not whole hex
  // bytes; the ten digits of "bad" are, but five bytes do not make whole blocks of 8.
  Store p = open();
  EXPECT_EQ(get(*p, "odd"), "<none>");
  EXPECT_EQ(get(*p, "bad"), "<none>");
  EXPECT_EQ(logs.textsFrom("PasswordStore"),
            (std::vector<std::string>{"Loaded 2 password entries",
                                      "Error decrypting entry: Error in obfuscated password data",
                                      "Error decrypting entry: bad obfuscated password length"}));
}

TEST_F(LocalStore, ClearKeepsOrForgetsTheMasterPassword) {
  Store s = open();
  s->set("a", "alpha");
  s->setMasterPassword(nullptr, "m");
  // Drops the entries only; the master key stays in the file, and passwords set later are sealed
  // to it.
  s->clear(false);
  EXPECT_TRUE(s->isEmpty());
  EXPECT_TRUE(s->isEncrypted());
  EXPECT_TRUE(json()->asObject().find("masterPublic"));
  s->clear(true);
  EXPECT_FALSE(s->isEncrypted());
  EXPECT_FALSE(s->isUnlocked());
  // Forgetting the master password leaves no file text at all, so a store opened now starts plain.
  EXPECT_EQ(file(), "");
  EXPECT_FALSE(open()->isEncrypted());
}

TEST_F(LocalStore, TheKeychainTypeHasOneRoundAndNoSalt) {
  Store s = open(1, 0, "Keychain");
  s->set("a", "alpha");
  s->setMasterPassword(nullptr, "app password");
  const std::string mp = json()->asObject().get("masterPublic")->asString().c_str();
  // Version 1, one round, an empty salt between two dollar signs, then the key's length byte. The
  // part before the key has five characters, and the key has 66 digits.
  EXPECT_EQ(mp.substr(0, 7), "1$1$$20");
  EXPECT_EQ(mp.size(), 5u + 66u);
  EXPECT_TRUE(s->isUnlocked());
  timers.processTimers();
  EXPECT_FALSE(s->isUnlocked()) << "a lifetime of 0 ends at the next pass";
}

// Files that fail to load leave an empty store, and are kept aside before
// anything is written over them.
TEST_F(LocalStore, FilesThatFailToLoadAreKeptAside) {
  // A well-formed key: the length byte for 32, then 32 bytes. With it, each case that uses it
  // fails for the part it names and not for its key.
  const std::string key = "20" + std::string(64, '1');
  // The log text is matched as a beginning, so the parser's own words may follow. In the "key
  // length" case the length byte says 33 and 33 bytes do follow, so it is refused for its length
  // and not for missing digits. The salt "0" is half a byte.
  struct Case {
    const char* what;
    std::string text;
    const char* log;
  } cases[] = {
      {"not JSON", "{\"entries\": ", "Error loading password store: "},
      {"not an object", "[]", "Error loading password store: Unexpected JSON type"},
      {"no storeType", R"({"entries": {}})",
       "Error loading password store: JSON object property 'storeType' not found"},
      {"other type", R"({"entries": {"a": "00"}, "storeType": "Keychain"})",
       "Store saved by Keychain, expecting File"},
      {"key version",
       R"({"masterPublic": "2$1$$)" + key + R"(", "entries": {}, "storeType": "File"})",
       "Error loading password store: Unsupported key version"},
      {"no key", R"({"masterPublic": "1$1$$", "entries": {}, "storeType": "File"})",
       "Error loading password store: Error in key data"},
      {"zero rounds",
       R"({"masterPublic": "1$0$$)" + key + R"(", "entries": {}, "storeType": "File"})",
       "Error loading password store: Error in key data"},
      {"bad salt",
       R"({"masterPublic": "1$9$0$)" + key + R"(", "entries": {}, "storeType": "File"})",
       "Error loading password store: Error in key data"},
      {"key length",
       R"({"masterPublic": "1$9$$21)" + key.substr(2) +
           R"(00", "entries": {}, "storeType": "File"})",
       "Error loading password store: Error in key data"},
      {"no entries", R"({"storeType": "File"})",
       "Error loading password store: JSON object property 'entries' not found"},
      {"entries a list", R"({"entries": [], "storeType": "File"})",
       "Error loading password store: Unexpected JSON type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files.remove(nullptr);
    writeAll(dir / "passwords.json", c.text);
    {
      plat::test::LogCapture logs("PasswordStore", 0);
      Store s = open();
      EXPECT_TRUE(s->isEmpty());
      EXPECT_FALSE(s->isEncrypted());
      EXPECT_STREQ(s->keptAside(), "passwords.json.bak");
      ASSERT_GE(logs.lines().size(), 2u);
      // Finding the text at position 0, with the search limited to that position, means the line
      // starts with it.
      EXPECT_EQ(logs.lines()[0].rfind(std::string("0 PasswordStore: ") + c.log, 0), 0u)
          << logs.lines()[0];
      EXPECT_EQ(logs.lines()[1],
                "0 PasswordStore: The password file is kept as passwords.json.bak; new "
                "passwords start a new one");
      // The first save after a failed load replaces the damaged file, so the copy must exist
      // before this. The checks below find both the old text and the new password.
      s->set("new", "one");
    }
    EXPECT_EQ(file("passwords.json.bak"), c.text);
    EXPECT_EQ(get(*open(), "new"), "one");
  }

  // The same file twice is kept once; another one goes beside it.
  files.remove(nullptr);
  writeAll(dir / "passwords.json", "garbage");
  open();
  // The second store still finds the damaged file, so opening copies it and leaves it in place. A
  // copy with the same text is used again; different text takes the next free name.
  EXPECT_STREQ(open()->keptAside(), "passwords.json.bak");
  writeAll(dir / "passwords.json", "other garbage");
  EXPECT_STREQ(open()->keptAside(), "passwords.json.bak2");
  EXPECT_EQ(file("passwords.json.bak"), "garbage");
  EXPECT_EQ(file("passwords.json.bak2"), "other garbage");
}

// A folder that keeps the damaged file but takes nothing new.
struct RefusingStore : os::PersistentStore {
  // Set before a store is built on it, because the store loads in its constructor.
  std::string text;
  bool load(const char* key, plat::MBuf& data) override {
    // Other names are reported as absent, so no earlier copy of the damaged file is found and the
    // store has to try a save, which throws.
    if (std::string(key) != "passwords.json") return false;
    data.assign(static_cast<int32_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data()));
    return true;
  }
  void save(const char*, const plat::MBuf&) override { throw plat::Exception("Read-only"); }
  void remove(const char*) override {}
};

TEST(LocalStoreKeeping, AFileThatCannotBeKeptAsideKeepsNoNewPassword) {
  RefusingStore refusing;
  refusing.text = "garbage";
  // The failed save does not escape the constructor; the store remembers it and answers through
  // canKeep().
  PasswordStoreLocal damaged(&refusing, "File", 1000, -1);
  EXPECT_FALSE(damaged.canKeep()) << "the prompts do not offer to remember";
  refusing.text = "{\"entries\": {}, \"storeType\": \"File\"}";
  // Saving would fail here too, but this text loads, so there is no damaged file to lose.
  // canKeep() tells about that danger and not whether the folder can be written.
  PasswordStoreLocal sound(&refusing, "File", 1000, -1);
  EXPECT_TRUE(sound.canKeep());
}

}  // namespace
