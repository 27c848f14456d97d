/*
 * Keeps the passwords as a JSON object in memory, read once by the constructor and written back
 * whole after a change. A password goes in through protect and comes out through open, and both
 * choose the form by whether master_ holds a key. Sealing needs only that public key; opening
 * needs private_, which checkMasterPassword and setMasterPassword fill and the key timer, lock and
 * a forgetting clear empty. A file that fails to load goes through keepAside, which either finds
 * it a second place or sets readOnly_, and that flag stops later writes.
 */
#include "ab/PasswordStoreLocal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "crypto/AesGcm.h"
#include "crypto/Kdf.h"
#include "os/PersistentStore.h"
#include "plat/BinToHex.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/HexToBin.h"
#include "plat/LogSrc.h"
#include "plat/ObfPasswd.h"
#include "plat/StrUtil.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace ab {

namespace {

plat::LogSrc vlog("PasswordStore");

plat::IntParameter gMasterTimeout("PasswordMasterTimeout",
                                  plat::LocDesc("ab_psl_passwordmastertimeout"), 900, false,
                                  nullptr, 0, INT32_MAX, "notPerConn");

constexpr size_t kSeedLength = 32;
constexpr size_t kSaltLength = 16;
constexpr int kCalibrateMs = 100;
// OWASP's least for PBKDF2-HMAC-SHA-512, whatever the calibration gives;
// files sealed with fewer rounds still open with their stored count.
constexpr uint32_t kMinRounds = 210000;
constexpr int32_t kPublicLength = 33;
// The HKDF salt of every sealed entry.
constexpr char kSealSalt[] = "LockerVaultMixLabel";
// Together 28 bytes of HKDF output: the first 16 are the key, the next 12 the nonce.
constexpr size_t kKeyLength = 16, kNonceLength = 12;
constexpr int kMaxBackups = 99;

crypto::Bytes bytesOf(const plat::MBuf& b) {
  return crypto::Bytes(b.data(), static_cast<size_t>(b.size()));
}

// A null text counts as empty, so strlen is not reached with it.
crypto::Bytes bytesOf(const char* text) {
  return crypto::Bytes(reinterpret_cast<const uint8_t*>(text), text ? std::strlen(text) : 0);
}

plat::MBuf encodePublic(const crypto::EcKey& key) {
  rdr::MemOutStream out;
  key.writePublicKey(out);
  plat::MBuf b;
  b.assign(static_cast<int32_t>(out.length()), static_cast<const uint8_t*>(out.data()));
  return b;
}

// A Curve25519 public key from its 33-byte form; throws on anything else.
crypto::EcKey decodePublic(const plat::MBuf& encoded) {
  // Tested before parsing, so that truncated or overlong input does not reach readPublicKey.
  if (encoded.size() != kPublicLength) throw plat::Exception("Bad length");
  crypto::EcKey key = crypto::EcKey::create(crypto::kCurve25519);
  rdr::MemInStream in(encoded.data(), encoded.size());
  key.readPublicKey(in);
  return key;
}

// The AES-128-GCM key and nonce of an entry: HKDF-SHA-256 over the X25519
// secret of the two keys, salt "LockerVaultMixLabel", info the entry's name.
struct EntryKey {
  // Both directions reach the same bytes: sealing combines the ephemeral private key with the
  // master public key, opening the master private key with the ephemeral public key. The nonce is
  // derived, not stored, so a key pair may serve for one seal only; sealEntry generates a new pair
  // each time.
  plat::MBuf okm;
  EntryKey(const crypto::EcKey& mine, const crypto::EcKey& theirs, const char* name) {
    plat::MBuf shared;
    mine.agree(theirs, shared);
    // The salt's size leaves out the terminating zero: 19 bytes, where sizeof gives 20. Counting
    // it would change every derived key, and existing entries would no longer open.
    crypto::hkdfSha(
        okm, 256, kKeyLength + kNonceLength,
        crypto::Bytes(reinterpret_cast<const uint8_t*>(kSealSalt), sizeof kSealSalt - 1),
        bytesOf(shared), bytesOf(name));
  }
  crypto::Bytes key() const { return crypto::Bytes(okm.data(), kKeyLength); }
  crypto::Bytes nonce() const { return crypto::Bytes(okm.data() + kKeyLength, kNonceLength); }
};

// The 32-byte seed of the master key.
plat::MBuf deriveSeed(const char* password, const plat::MBuf& salt, int32_t rounds) {
  // A null password is derived as the empty one; 512 selects the SHA-512 variant.
  crypto::Pbkdf2Key k = crypto::pbkdf2Sha(password ? password : "", bytesOf(salt),
                                          static_cast<uint32_t>(rounds), kSeedLength, 512);
  return std::move(k.key);
}

// The private key of the seed whose public form is `encoded`, trying both
// seed variants; throws "Password mismatch".
crypto::EcKey privateFor(const plat::MBuf& seed, const plat::MBuf& encoded) {
  // setMasterPassword makes its keys with shift false, so for those the first round matches.
  // Comparing public forms is how a wrong password is noticed before an entry is opened, which
  // also works for a store that has no entries.
  for (bool shift : {false, true}) {
    crypto::EcKey key = crypto::EcKey::create(crypto::kCurve25519);
    key.setFromNcwSeed(seed.data(), static_cast<size_t>(seed.size()), shift);
    if (encodePublic(key) == encoded) return key;
  }
  throw plat::Exception("Password mismatch");
}

// Accepts decimal text from 1 to 2147483647 and leaves `out` alone otherwise. The first character
// must be a digit because strtoll would also take leading blanks and signs: "+5" and " 5" are
// refused here, "12a" by the end test, and "2147483648" by the range test.
bool parsePositive(const plat::String& text, int32_t& out) {
  const char* s = text.c_str();
  if (!*s || *s < '0' || *s > '9') return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s, &end, 10);
  if (errno || *end || v <= 0 || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

plat::IntParameter& PasswordStoreLocal::masterTimeoutParam() { return gMasterTimeout; }

PasswordStoreLocal::PasswordStoreLocal(os::PersistentStore* store, const char* storeType,
                                       int32_t fixedRounds, int32_t keyLifetimeMs)
    : store_(store),
      storeType_(storeType),
      fixedRounds_(fixedRounds),
      keyLifetimeMs_(keyLifetimeMs),
      entries_(new plat::JsonObject) {
  // Only a store that follows the parameter registers; the destructor must test the same
  // condition.
  if (keyLifetimeMs_ < 0) gMasterTimeout.addCallback(this);
  load();
}

PasswordStoreLocal::~PasswordStoreLocal() {
  // The parameter outlives the store, so it must not keep a pointer to it.
  if (keyLifetimeMs_ < 0) gMasterTimeout.removeCallback(this);
  keyTimer_.cancel();
  master_.salt.clear();
  master_.key.destroy();
  private_.destroy();
}

// Loading and saving

void PasswordStoreLocal::load() {
  plat::MBuf data;
  // Marked secure because a plain store's file holds its passwords in reversible form.
  data.setSecure(true);
  if (!store_->load(kFileKey, data)) return;
  try {
    plat::JsonReader reader(data);
    plat::SharedPtr<plat::JsonValue> root = plat::JsonValue::parse(reader);
    const plat::JsonObject& file = root->asObject();
    const plat::JsonString& type = file.get("storeType")->asString();
    if (std::strcmp(type.c_str(), storeType_.c_str()) != 0) {
      // The other store's passwords: kept, never written over.
      vlog.error("Store saved by %s, expecting %s", type.c_str(), storeType_.c_str());
      keepAside(data);
      return;
    }
    // Parsed into a local, so that master_ and entries_ change together and only once the whole
    // file has proved readable.
    MasterKey master;
    if (plat::SharedPtr<plat::JsonValue> text = file.find("masterPublic"))
      parseMasterPublic(text->asString().c_str(), master);
    plat::SharedPtr<plat::JsonValue> entries = file.get("entries");
    // Called for its type check alone: entries() relies on entries_ being an object, so any other
    // value has to fail here, before it is assigned.
    entries->asObject();
    entries_ = entries;
    master_ = std::move(master);
    const int n = this->entries().size();
    vlog.debug(
        "Loaded %d password entr%s%s", n, n == 1 ? "y" : "ies",
        isEncrypted() ? ", encrypted with PBKDF2-SHA-512 / ECDH-Curve25519 / AES-GCM-128" : "");
  } catch (const plat::Exception& e) {
    vlog.error("Error loading password store: %s", e.msg());
    // Back to an empty plain store. The file itself still stands under its own key until the next
    // save, which is why it has to be copied aside now.
    master_ = MasterKey();
    entries_ = plat::SharedPtr<plat::JsonValue>(new plat::JsonObject);
    keepAside(data);
  }
}

void PasswordStoreLocal::keepAside(const plat::MBuf& data) {
  // Takes the first free name, from "passwords.json.bak" and ".bak2" up to ".bak99", and does not
  // replace a backup that holds other data.
  for (int i = 1; i <= kMaxBackups; i++) {
    plat::String key =
        i == 1 ? plat::strFormat("%s.bak", kFileKey) : plat::strFormat("%s.bak%d", kFileKey, i);
    plat::MBuf held;
    held.setSecure(true);
    if (store_->load(key.c_str(), held)) {
      // The same bytes were kept by an earlier load, for instance when nothing was saved since.
      // Using that copy again stops each start from adding another backup.
      if (held == data) {
        keptAside_ = key;
        vlog.error("The password file is kept as %s", key.c_str());
        return;
      }
      continue;
    }
    try {
      store_->save(key.c_str(), data);
      keptAside_ = key;
      vlog.error("The password file is kept as %s; new passwords start a new one", key.c_str());
      return;
    } catch (const plat::Exception& e) {
      vlog.error("Cannot keep the password file as %s: %s", key.c_str(), e.msg());
      // A failed write ends the search instead of trying further names, and leads to the read-only
      // state below, as does finding all 99 names taken.
      break;
    }
  }
  readOnly_ = true;
  vlog.error("The password file could not be kept aside: new passwords are not saved");
}

void PasswordStoreLocal::save() {
  // Changes then live in memory only and are gone with this object.
  if (readOnly_) {
    vlog.error("Error saving password store: the old file could not be kept aside");
    return;
  }
  try {
    plat::JsonObject file;
    // The presence of this member is what makes the file load as encrypted, so a plain store must
    // leave it out.
    if (isEncrypted()) file.setString("masterPublic", formatMasterPublic(master_).c_str());
    file.set("entries", entries_);
    file.setString("storeType", storeType_.c_str());
    plat::String text = plat::JsonValue::toString(file);
    plat::MBuf bytes;
    bytes.assign(static_cast<int32_t>(text.length()), reinterpret_cast<const uint8_t*>(text.get()));
    store_->save(kFileKey, bytes);
  } catch (const plat::Exception& e) {
    // Callers are not told of a failed write: the change stays in memory, and the next successful
    // save writes it along with the rest.
    vlog.error("Error saving password store: %s", e.msg());
  }
}

// The master public text

void PasswordStoreLocal::parseMasterPublic(const char* text, MasterKey& out) {
  const char* s = text ? text : "";
  const char* d1 = std::strchr(s, '$');
  const plat::String version(s, d1 ? static_cast<int>(d1 - s) : -1);
  // The version is judged before the other fields, so that a text of another version is reported
  // as such even if its layout differs.
  if (std::strcmp(version.c_str(), "1") != 0) throw plat::Exception("Unsupported key version");
  const char* d2 = d1 ? std::strchr(d1 + 1, '$') : nullptr;
  const char* d3 = d2 ? std::strchr(d2 + 1, '$') : nullptr;
  MasterKey m;
  plat::MBuf encoded;
  // An empty salt is not refused by a test of its own, since fixed rounds write none: 1000 rounds
  // give "1$1000$$" followed by the key. An empty key is refused at once.
  if (!d3 || !d3[1] ||
      !parsePositive(plat::String(d1 + 1, static_cast<int>(d2 - d1 - 1)), m.rounds) ||
      !plat::hexToBin(plat::String(d2 + 1, static_cast<int>(d3 - d2 - 1)).c_str(), m.salt) ||
      !plat::hexToBin(d3 + 1, encoded))
    throw plat::Exception("Error in key data");
  try {
    m.key = decodePublic(encoded);
  } catch (const plat::Exception&) {
    throw plat::Exception("Error in key data");
  }
  // Moved only after decodePublic has read it. `out` is assigned last, so a text that throws
  // leaves the caller's key as it was.
  m.encoded = std::move(encoded);
  out = std::move(m);
}

plat::String PasswordStoreLocal::formatMasterPublic(const MasterKey& master) {
  plat::String salt = plat::binToHex(static_cast<size_t>(master.salt.size()), master.salt.data());
  plat::String key =
      plat::binToHex(static_cast<size_t>(master.encoded.size()), master.encoded.data());
  return plat::strFormat("1$%d$%s$%s", static_cast<int>(master.rounds), salt.c_str(), key.c_str());
}

// Entries

plat::String PasswordStoreLocal::sealEntry(const crypto::EcKey& master, const char* name,
                                           const char* password) {
  // A new key pair for each seal, so the same password sealed twice gives different texts. Its
  // private half is not kept; only the public half goes into the entry, before the colon.
  crypto::EcKey ephemeral = crypto::EcKey::create(crypto::kCurve25519);
  ephemeral.generate();
  const EntryKey k(ephemeral, master, name);
  plat::MBuf sealed = crypto::aesGcmSeal(k.key(), k.nonce(), bytesOf(password));
  plat::MBuf pub = encodePublic(ephemeral);
  plat::String a = plat::binToHex(static_cast<size_t>(pub.size()), pub.data());
  plat::String b = plat::binToHex(static_cast<size_t>(sealed.size()), sealed.data());
  return plat::strFormat("%s:%s", a.c_str(), b.c_str());
}

plat::SecureString PasswordStoreLocal::openEntry(const crypto::EcKey& masterPrivate,
                                                 const char* name, const char* text) {
  const char* colon = text ? std::strchr(text, ':') : nullptr;
  plat::MBuf pub, sealed;
  // The length is tested here as well, so that a short key is reported as bad entry data and not
  // with decodePublic's own message.
  if (!colon || !plat::hexToBin(plat::String(text, static_cast<int>(colon - text)).c_str(), pub) ||
      !plat::hexToBin(colon + 1, sealed) || pub.size() != kPublicLength)
    throw plat::Exception("Error in encrypted password data");
  // The name takes part in the derivation, so an entry's text moved under another name yields
  // another key and fails authentication. Renaming an entry therefore means sealing its password
  // again.
  const EntryKey k(masterPrivate, decodePublic(pub), name);
  plat::MBuf plain = crypto::aesGcmOpen(k.key(), k.nonce(), bytesOf(sealed));
  return plat::SecureString(
      plat::String(reinterpret_cast<const char*>(plain.data()), static_cast<int>(plain.size())));
}

plat::SecureString PasswordStoreLocal::open(const crypto::EcKey* privateKey, const char* name,
                                            const plat::JsonValue& value) const {
  const char* text = const_cast<plat::JsonValue&>(value).asString().c_str();
  // Decided before the private key is looked at, so a plain store opens its entries without one.
  if (!isEncrypted()) {
    plat::MBuf stored;
    stored.setSecure(true);
    if (!plat::hexToBin(text, stored)) throw plat::Exception("Error in obfuscated password data");
    return plat::ObfPasswd::unobfuscate(stored);
  }
  // Tested before the text is parsed: while locked, even a damaged entry asks for the master
  // password first.
  if (!privateKey || !privateKey->valid()) throw MasterPasswordRequiredException();
  return openEntry(*privateKey, name, text);
}

plat::String PasswordStoreLocal::protect(const char* name, const char* password) const {
  // Needs no private key, which is what lets set and setMany work while the store is locked.
  if (isEncrypted()) return sealEntry(master_.key, name, password);
  plat::MBuf stored;
  stored.setSecure(true);
  plat::ObfPasswd::obfuscate(stored, password);
  return plat::binToHex(static_cast<size_t>(stored.size()), stored.data());
}

bool PasswordStoreLocal::get(const char* name, plat::SecureString& password) {
  plat::SharedPtr<plat::JsonValue> value = entries().find(name);
  if (!value) return false;
  try {
    password = open(&private_, name, *value);
    return true;
  } catch (const MasterPasswordRequiredException&) {
    // Passed on so that the caller can ask for the master password; answering false would look
    // like a missing or damaged entry. This handler must stay ahead of the one for its base class.
    throw;
  } catch (const plat::Exception& e) {
    vlog.error("Error decrypting entry: %s", e.msg());
    return false;
  }
}

void PasswordStoreLocal::list(std::vector<Entry>& out) {
  // Appends to `out` without clearing it. A locked store throws at its first entry, while a locked
  // store without entries simply lists nothing.
  for (const plat::JsonMember& m : entries().members()) {
    try {
      out.emplace_back(plat::String(m.name.c_str()), open(&private_, m.name.c_str(), *m.value));
    } catch (const MasterPasswordRequiredException&) {
      throw;
    } catch (const plat::Exception& e) {
      vlog.error("Error decrypting entry: %s", e.msg());
    }
  }
}

bool PasswordStoreLocal::has(const char* name) { return entries().find(name).get() != nullptr; }

bool PasswordStoreLocal::isEmpty() { return entries().size() == 0; }

void PasswordStoreLocal::set(const char* name, const char* password) {
  entries().setString(name, protect(name, password).c_str());
  save();
}

void PasswordStoreLocal::setMany(const std::vector<Entry>& list) {
  for (const Entry& e : list)
    entries().setString(e.first.c_str(), protect(e.first.c_str(), e.second.get()).c_str());
  // One write for the whole batch, where calling set for each entry would rewrite the file each
  // time.
  save();
}

void PasswordStoreLocal::remove(const char* name) {
  // Works while locked, as nothing has to be decrypted.
  entries().remove(name);
  save();
}

void PasswordStoreLocal::clear(bool forgetMaster) {
  entries_ = plat::SharedPtr<plat::JsonValue>(new plat::JsonObject);
  // The master key stays, so the emptied store is still encrypted and passwords added later are
  // sealed to it.
  if (!forgetMaster) {
    save();
    return;
  }
  // Without this the private key would outlive the master key it belongs to, and isUnlocked would
  // stay true on a plain store.
  lock();
  master_ = MasterKey();
  if (readOnly_) return;
  try {
    store_->remove(kFileKey);
  } catch (const plat::Exception& e) {
    vlog.error("Error removing password store: %s", e.msg());
  }
}

// The master password

void PasswordStoreLocal::checkMasterPassword(const char* password) {
  if (!isEncrypted()) return;
  plat::MBuf seed = deriveSeed(password, master_.salt, master_.rounds);
  // privateFor throws before the assignment, so a wrong password leaves a store that was already
  // unlocked as it is, its timer included.
  private_ = privateFor(seed, master_.encoded);
  startKeyTimer();
  // A file sealed when fewer rounds were the rule (or calibrated on a busy
  // machine) is sealed again, under the same password, as a new one is.
  if (fixedRounds_ != 0 || readOnly_ || master_.rounds >= static_cast<int32_t>(kMinRounds)) return;
  // Failure here is only logged: the password was right, and setMasterPassword throws before it
  // touches the state, so the store stays unlocked with the old key.
  try {
    setMasterPassword(password, password);
    vlog.info("The password file was sealed again with %d rounds", int(master_.rounds));
  } catch (const plat::Exception& e) {
    vlog.error("The password file keeps its fewer rounds: %s", e.msg());
  }
}

void PasswordStoreLocal::setMasterPassword(const char* oldPassword, const char* newPassword) {
  // Every entry in plain text first: nothing changes unless all convert.
  crypto::EcKey oldKey;
  // The old password is checked even when the store is unlocked; private_ is not used in its
  // place.
  if (isEncrypted()) {
    if (!oldPassword) throw MasterPasswordRequiredException();
    plat::MBuf seed = deriveSeed(oldPassword, master_.salt, master_.rounds);
    oldKey = privateFor(seed, master_.encoded);
  }
  std::vector<Entry> plain;
  for (const plat::JsonMember& m : entries().members()) {
    // One unreadable entry stops the change, unlike in list, because leaving it out would drop it
    // from the file for good.
    try {
      plain.emplace_back(plat::String(m.name.c_str()), open(&oldKey, m.name.c_str(), *m.value));
    } catch (const plat::Exception& e) {
      throw plat::ExceptionFmt("Error decrypting entry: %s", e.msg());
    }
  }

  MasterKey master;
  crypto::EcKey newPrivate;
  if (newPassword) {
    plat::MBuf seed;
    if (fixedRounds_ == 0) {
      crypto::Pbkdf2Key k = crypto::pbkdf2ShaTimed(newPassword, kSeedLength, kSaltLength,
                                                   kCalibrateMs, 512, kMinRounds);
      seed = std::move(k.key);
      master.salt = std::move(k.salt);
      master.rounds = static_cast<int32_t>(k.iterations);
    } else {
      // The salt is still empty here, so the same password and rounds give the same master key
      // each time.
      seed = deriveSeed(newPassword, master.salt, fixedRounds_);
      master.rounds = fixedRounds_;
    }
    newPrivate = crypto::EcKey::create(crypto::kCurve25519);
    newPrivate.setFromNcwSeed(seed.data(), static_cast<size_t>(seed.size()), false);
    master.encoded = encodePublic(newPrivate);
    // Decoded from the public form instead of copied from newPrivate, so that master_ does not
    // carry the private half and locking really takes it away.
    master.key = decodePublic(master.encoded);
  }

  // Built beside the live entries, which stay in use until the switch below. With a null new
  // password, `master` keeps its empty key and the entries return to the reversible form.
  plat::SharedPtr<plat::JsonValue> converted(new plat::JsonObject);
  for (const Entry& e : plain) {
    plat::String text;
    if (newPassword) {
      text = sealEntry(master.key, e.first.c_str(), e.second.get());
    } else {
      plat::MBuf stored;
      stored.setSecure(true);
      plat::ObfPasswd::obfuscate(stored, e.second.get());
      text = plat::binToHex(static_cast<size_t>(stored.size()), stored.data());
    }
    converted->asObject().setString(e.first.c_str(), text.c_str());
  }

  // From here on the state changes. The old private key and its timer go first, since that key
  // does not open the newly sealed entries.
  lock();
  master_ = std::move(master);
  entries_ = converted;
  if (newPassword) {
    private_ = std::move(newPrivate);
    startKeyTimer();
  }
  save();
}

void PasswordStoreLocal::lock() {
  keyTimer_.cancel();
  private_.destroy();
}

// The key's lifetime

int32_t PasswordStoreLocal::lifetimeMs() const {
  // Zero is a valid fixed lifetime; only a negative one defers to the parameter.
  if (keyLifetimeMs_ >= 0) return keyLifetimeMs_;
  const int seconds = gMasterTimeout.value();
  // Keeps the product within 32 bits: 2147483 seconds still fit as 2147483000 ms, while 2147484 or
  // more would overflow and are held at INT32_MAX.
  if (seconds >= INT32_MAX / 1000 + 1) return INT32_MAX;
  return seconds * 1000;
}

void PasswordStoreLocal::startKeyTimer() { keyTimer_.start(lifetimeMs()); }

bool PasswordStoreLocal::timerExpired(plat::Timer*) {
  vlog.debug("The master key has expired");
  // Only the private key goes. Entries and public key remain, so passwords can still be added
  // until the store is unlocked again.
  private_.destroy();
  return false;
}

void PasswordStoreLocal::parameterChanged(plat::ConfigParameter*, int) {
  // No running timer means no unlocked key whose time could change; the next unlock reads the new
  // value itself.
  if (!keyTimer_.isRunning()) return;
  const int64_t remainingMs = std::max<int64_t>(0, keyTimer_.remaining() / plat::kTicksPerMs);
  const int64_t elapsed = keyTimer_.intervalMs() - remainingMs;
  if (elapsed <= 0) return;
  // Time already spent counts against the new lifetime: 300 seconds into 900, a change to 600
  // leaves 300. A new lifetime shorter than the time spent gives 0, so the key expires as soon as
  // the timer can fire.
  keyTimer_.start(static_cast<int32_t>(std::max<int64_t>(0, lifetimeMs() - elapsed)));
}

}  // namespace ab
