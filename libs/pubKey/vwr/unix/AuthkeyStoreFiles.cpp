/*
 * Reads certificate and private key files from one folder and signs with the identity chosen.
 * discoverKeys, listKeys and findIdentities each call readFolder afresh, which hands PEM text to
 * parseIdentity and PKCS #12 data to parsePkcs12. findIdentities copies the key bytes into a
 * FileIdentity, so signing does not reopen the file. useIdentity parks the identity and callback
 * in pending_ and pendingCallback_, then signs at once or shows a password dialog whose answer
 * reaches pinEntered. sign clears both once the key has loaded, while a wrong password leaves them
 * for another try.
 */
#include "pubKey/vwr/unix/AuthkeyStoreFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "crypto/EcKey.h"
#include "crypto/RsaKey.h"
#include "crypto/RsaPrivateKey.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "os/Accounts.h"
#include "os/Folders.h"
#include "plat/LogSrc.h"
#include "pubKey/CertificateUsername.h"
#include "pubKey/KeyHash.h"
#include "pubKey/PubkeyStrings.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "ssl/MbedTlsCertificate.h"
#include "ssl/MbedTlsPrivateKey.h"
#include "ssl/SslCertificate.h"

namespace pubKey {

namespace {

RegisterStrings gRegister;

plat::LogSrc gLog("AuthKeyStoreFiles");

plat::LogSrc& fileLog() { return gLog; }

// Key files readable by other users, warned of once in the process.
std::set<std::string>& warned() {
  // Lives for the whole process and is shared by all stores, so a folder read ten times still
  // gives one warning for a key file.
  static std::set<std::string> files;
  return files;
}

struct FileIdentity : AuthkeyIdentity {
  std::string file;  // for the dialog and the log: the name without its folder
  plat::MBuf key;    // the key's PEM text, or the PKCS #12 file (secure)
  bool encrypted = false;
  bool pkcs12 = false;
  // Holds either rsa or ec. sign chooses its branch by which one is set and compares the loaded
  // private key with it.
  AuthPublicKey pub;
};

// Only the characters of s are lowered, so tail must be given in lower case: "Card.P12" ends with
// ".p12", but a tail of ".P12" would match nothing.
bool endsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; i++)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
  return true;
}

// The private key of a PKCS #12 file as PKCS #8 PEM text in a secure
// buffer; false when the password does not open it.
bool pkcs12Key(const plat::MBuf& der, const char* password, plat::MBuf& out) {
  const unsigned char* p = der.data();
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, long(der.size()));
  if (!p12) return false;
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  // A PKCS #12 file can parse well and still hold no key, so the key is checked besides the
  // result.
  const bool parsed = PKCS12_parse(p12, password, &key, &cert, nullptr) == 1 && key;
  PKCS12_free(p12);
  X509_free(cert);
  if (!parsed) {
    EVP_PKEY_free(key);
    return false;
  }
  // No cipher is given, so the key is written unencrypted. That is why the BIO is one for secure
  // memory and the output buffer is marked secure.
  BIO* bio = BIO_new(BIO_s_secmem());
  const bool written =
      bio && PEM_write_bio_PKCS8PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  EVP_PKEY_free(key);
  if (written) {
    char* text = nullptr;
    const long n = BIO_get_mem_data(bio, &text);
    out.setSecure(true);
    out.assign(int32_t(n + 1), reinterpret_cast<const uint8_t*>(text));
    // sign passes this text on as a bare char pointer without a length, so it must end in a zero
    // byte.
    out.data()[n] = 0;
  }
  BIO_free(bio);
  return written;
}

bool clientAuthAllowed(const ssl::SslCertificate& c) {
  return !c.hasExtKeyUsage() || c.hasExtKeyUsage(ssl::oidClientAuth);
}

// The file's bytes when it is a regular file within the cap; the reason
// otherwise. Opened without blocking: a FIFO in the folder would hold the
// open until someone writes to it.
bool readCapped(const std::string& path, std::string& out, std::string& why, bool* othersRead) {
  // O_NOFOLLOW refuses a name that is itself a symbolic link, while links in the folder part of
  // the path are still followed. O_NOCTTY keeps a terminal device from becoming the controlling
  // terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    why = "cannot be opened";
    return false;
  }
  struct stat st;
  // Type and size come from the open descriptor, not the path, so the file judged is the file read
  // even if the name is replaced in between.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = "not a regular file";
    return false;
  }
  if (size_t(st.st_size) > AuthkeyStoreFiles::kMaxFileSize) {
    ::close(fd);
    why = "larger than the cap";
    return false;
  }
  // Group access counts too: mode 0640 sets the flag, 0600 does not.
  if (othersRead) *othersRead = st.st_mode & (S_IRGRP | S_IROTH);
  out.resize(size_t(st.st_size));
  size_t got = 0;
  // One read may return less than asked. A file that has grown since fstat is cut at the size seen
  // then; one that ends early is trimmed to what arrived.
  while (got < out.size()) {
    const ssize_t n = ::read(fd, &out[got], out.size() - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fd);
  out.resize(got);
  return true;
}

// Wipes a key text read into a plain string.
void wipe(std::string& s) {
  // The volatile pointer keeps the compiler from dropping writes to a string that is about to be
  // emptied.
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); i++) p[i] = 0;
  s.clear();
}

// The PEM block of the private key in the text: its bytes from the BEGIN
// line to the end of the END line; empty when there is none.
// Copies the PEM block of the private key in the text, from the BEGIN line
// to the end of the END line, into a secure buffer ending in a zero byte,
// with no copy elsewhere; false when there is none.
bool keyBlock(const std::string& text, plat::MBuf& out, bool& encrypted) {
  // The first kind in this list that has both its lines wins, whatever the order in the text. The
  // dashes are part of the search, so "PRIVATE KEY" does not match inside a "BEGIN RSA PRIVATE
  // KEY" line.
  for (const char* kind :
       {"ENCRYPTED PRIVATE KEY", "PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY"}) {
    const std::string begin = std::string("-----BEGIN ") + kind + "-----";
    const std::string end = std::string("-----END ") + kind + "-----";
    const size_t b = text.find(begin);
    if (b == std::string::npos) continue;
    const size_t e = text.find(end, b);
    if (e == std::string::npos) continue;
    // PKCS #8's encrypted form, or a traditional key's "Proc-Type: 4,ENCRYPTED".
    const size_t mark = text.find("ENCRYPTED", b);
    // The mark must come before the END line, so the same word in a later block does not make this
    // key count as encrypted.
    encrypted = mark != std::string::npos && mark < e;
    const size_t length = e + end.size() - b;
    out.setSecure(true);
    // Room for the block, a newline and the zero. A "PRIVATE KEY" block with BEGIN at 1000 and END
    // at 2600 has a 25-character END line, so length is 2600 + 25 - 1000 = 1625 and the buffer
    // 1627.
    out.assign(0, nullptr, int32_t(length + 2));
    std::memcpy(out.data(), text.data() + b, length);
    out.data()[length] = '\n';
    out.data()[length + 1] = 0;
    return true;
  }
  return false;
}

}  // namespace

struct AuthkeyStoreFiles::Entry {
  std::string file;
  Parsed parsed;
};

plat::String AuthkeyStoreFiles::defaultFolder() {
  const char* d = os::getUserConfigDDir();
  if (!d || !d[0]) return plat::String();
  return plat::String((std::string(d) + "/authkeys").c_str());
}

AuthkeyStoreFiles::AuthkeyStoreFiles(vwr::CSession* session, const char* folder)
    : session_(session), folder_(folder ? plat::String(folder) : defaultFolder()) {}

AuthkeyStoreFiles::~AuthkeyStoreFiles() = default;

bool AuthkeyStoreFiles::parseIdentity(const std::string& text, const std::string& keyText,
                                      Parsed& out, std::string& why) {
  std::vector<ssl::SslCertificatePtr> certs;
  try {
    certs = ssl::SslCertificate::readPemList(text.size(), text.data());
  } catch (const plat::Exception& e) {
    why = e.msg();
    return false;
  }
  if (certs.empty()) {
    why = "no certificate";
    return false;
  }
  bool encrypted = false;
  // A key in the certificate's own file goes first, and keyText counts only when there is none.
  // keyText is empty when no separate file could be read, and then nothing is found in it.
  if (!keyBlock(text, out.key, encrypted) && !keyBlock(keyText, out.key, encrypted)) {
    why = "no private key";
    return false;
  }
  // Further certificates in the file are parsed but not used.
  out.certificate = certs.front();
  out.encrypted = encrypted;
  return true;
}

// The password is not known yet, so only the certificate is taken out and the whole file is kept
// as the key; sign has pkcs12Key open it again once there is a password. Setting encrypted for
// each such file sends useIdentity through its password steps.
bool AuthkeyStoreFiles::parsePkcs12(const std::string& der, Parsed& out, std::string& why) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, long(der.size()));
  if (!p12) {
    why = "not PKCS #12";
    return false;
  }
  // The certificate from the bags the password does not protect.
  X509* cert = nullptr;
  // The file is a list of safes, each plain or encrypted, and only the plain ones are opened here.
  // Both loops end at the first certificate, and their null checks cover a list that could not be
  // unpacked.
  STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
  for (int i = 0; safes && !cert && i < sk_PKCS7_num(safes); i++) {
    PKCS7* safe = sk_PKCS7_value(safes, i);
    if (OBJ_obj2nid(safe->type) != NID_pkcs7_data) continue;
    STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(safe);
    for (int j = 0; bags && !cert && j < sk_PKCS12_SAFEBAG_num(bags); j++) {
      const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, j);
      if (PKCS12_SAFEBAG_get_nid(bag) == NID_certBag) cert = PKCS12_SAFEBAG_get1_cert(bag);
    }
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  }
  sk_PKCS7_pop_free(safes, PKCS7_free);
  // An empty password opens the certificate's bag as well.
  if (!cert) {
    EVP_PKEY* key = nullptr;
    PKCS12_parse(p12, "", &key, &cert, nullptr);
    EVP_PKEY_free(key);
  }
  PKCS12_free(p12);
  if (!cert) {
    why = "its certificate needs the password (export it with -certpbe NONE)";
    return false;
  }
  unsigned char* certDer = nullptr;
  // OpenSSL allocates certDer, so both the catch block and the normal path below have to free it.
  const int n = i2d_X509(cert, &certDer);
  X509_free(cert);
  if (n <= 0) {
    why = "unreadable certificate";
    return false;
  }
  try {
    out.certificate = ssl::MbedTlsCertificate::fromDer(n, certDer);
  } catch (const plat::Exception& e) {
    OPENSSL_free(certDer);
    why = e.msg();
    return false;
  }
  OPENSSL_free(certDer);
  out.key.setSecure(true);
  out.key.assign(int32_t(der.size()), reinterpret_cast<const uint8_t*>(der.data()));
  out.encrypted = true;
  out.pkcs12 = true;
  return true;
}

// Gives the files that parse, sorted by name so that the result does not depend on the directory's
// own order. A file that fails is logged and passed over without stopping the rest.
std::vector<AuthkeyStoreFiles::Entry> AuthkeyStoreFiles::readFolder() {
  std::vector<Entry> out;
  if (!folder_.c_str() || !folder_.c_str()[0]) return out;
  DIR* dir = ::opendir(folder_.c_str());
  if (!dir) return out;  // a missing folder holds nothing
  std::vector<std::string> names;
  while (const dirent* d = ::readdir(dir)) {
    const std::string n = d->d_name;
    if (n.empty() || n[0] == '.') continue;
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".key") == 0) continue;
    names.push_back(n);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  plat::LogSrc& log = fileLog();
  for (const std::string& name : names) {
    const std::string path = std::string(folder_.c_str()) + "/" + name;
    std::string text, keyText, why;
    bool othersRead = false;
    if (!readCapped(path, text, why, &othersRead)) {
      log.info("Skipping key file %s: %s", name.c_str(), why.c_str());
      continue;
    }
    const size_t dot = name.rfind('.');
    // The last extension is swapped: "work.pem" looks for "work.key", "a.b.pem" for "a.b.key", and
    // plain "work" also for "work.key".
    const std::string keyName = (dot == std::string::npos ? name : name.substr(0, dot)) + ".key";
    bool keyOthersRead = false;
    std::string keyWhy;
    const bool separate =
        readCapped(std::string(folder_.c_str()) + "/" + keyName, keyText, keyWhy, &keyOthersRead);
    Entry e;
    e.file = name;
    const bool p12 = endsWith(name, ".p12") || endsWith(name, ".pfx");
    const bool ok =
        p12 ? parsePkcs12(text, e.parsed, why) : parseIdentity(text, keyText, e.parsed, why);
    // Must be worked out before text is wiped, since wiping empties it. It decides which of the
    // two files the permission warning names.
    const bool keyHere = ok && (p12 || text.find("PRIVATE KEY-----") != std::string::npos);
    // Done before ok is tested, so that key text is wiped after a failed parse as well.
    wipe(text);
    wipe(keyText);
    if (!ok) {
      log.info("Skipping key file %s: %s", name.c_str(), why.c_str());
      continue;
    }
    const std::string keyFile = keyHere || !separate ? name : keyName;
    if ((keyHere ? othersRead : keyOthersRead) &&
        warned().insert(std::string(folder_.c_str()) + "/" + keyFile).second)
      log.error("Warning: the key file %s can be read by other users", keyFile.c_str());
    out.push_back(std::move(e));
  }
  return out;
}

void AuthkeyStoreFiles::discoverKeys(const char* username, KeyHashList& keys) {
  for (const Entry& e : readFolder()) {
    const ssl::SslCertificate& c = *e.parsed.certificate;
    if (!clientAuthAllowed(c)) {
      fileLog().debug("Unsupported certificate %s: Missing ClientAuth key usage", e.file.c_str());
      continue;
    }
    AuthPublicKey key;
    if (!key.setFromCertificateKey(c)) continue;
    const plat::String user = usernameFromCertificate(c, username);
    if (user.isNull() || !user.c_str()[0]) {
      fileLog().debug("Unsupported certificate %s: No username", e.file.c_str());
      continue;
    }
    addKeyHashes(key, keys, user.c_str(), c.fingerprint().c_str());
  }
}

void AuthkeyStoreFiles::listKeys(std::vector<AuthkeyListEntry>& entries) {
  const plat::String login = os::getUserName(false);
  for (const Entry& e : readFolder()) {
    const ssl::SslCertificate& c = *e.parsed.certificate;
    if (!clientAuthAllowed(c)) continue;
    AuthPublicKey key;
    if (!key.setFromCertificateKey(c)) continue;
    // The result is not tested here: a certificate without a user name is still listed, while
    // discoverKeys leaves it out.
    key.username = usernameFromCertificate(c, login.c_str());
    entries.emplace_back(key, nullptr, false);
  }
}

void AuthkeyStoreFiles::findIdentities(const KeyHashList& requested, AuthkeyIdentityList& out) {
  for (Entry& e : readFolder()) {
    const ssl::SslCertificate& c = *e.parsed.certificate;
    // A server naming the key of a certificate not meant for client
    // authentication gets no signature made with it.
    if (!clientAuthAllowed(c)) continue;
    AuthPublicKey key;
    if (!key.setFromCertificateKey(c)) continue;
    KeyHashList own;
    addKeyHashes(key, own, nullptr, nullptr);
    // Points into requested, which outlives the loop. The outer loop follows the order of the
    // requests, so when two of them fit this key the first one gives the user name.
    const KeyHash* match = nullptr;
    for (const KeyHashPtr& r : requested) {
      for (const KeyHashPtr& o : own)
        if (o->sameKey(*r)) match = r.get();
      if (match) break;
    }
    if (!match) continue;
    auto id = std::make_unique<FileIdentity>();
    id->file = e.file;
    id->key.setSecure(true);
    id->key.assign(e.parsed.key);
    id->encrypted = e.parsed.encrypted;
    id->pkcs12 = e.parsed.pkcs12;
    id->certificate = e.parsed.certificate;
    id->pub = key;
    id->pub.username = match->username;
    const plat::String display =
        ssl::SslCertificate::displayName(c.subjectAttributes(), &c.altNames());
    loc::FmtArgs args(display.c_str(), match->username.c_str(), e.file.c_str());
    loc::formatArgs(id->name, LOC_RAW("pubKey_choicedlg_usernamefromkeychain"), args.head());
    id->store = this;
    out.emplace_back(id.release());
  }
}

// The callback is dropped without a signatureReady call, unlike a cancelled dialog in pinEntered,
// which reports a declined signature.
void AuthkeyStoreFiles::cancel() {
  retiredDlg_ = std::move(pinDlg_);
  pending_ = AuthkeyIdentityPtr();
  pendingCallback_ = nullptr;
}

// The callback is kept as a bare pointer, so it must stay valid until signatureReady is called or
// the request is cancelled.
void AuthkeyStoreFiles::useIdentity(AuthkeyIdentityPtr identity, PubkeyPromptCallback* callback) {
  auto* id = dynamic_cast<FileIdentity*>(identity.get());
  if (!id) throw plat::Exception("Not an identity of a key file");
  retiredDlg_.reset();
  pending_ = identity;
  pendingCallback_ = callback;
  if (!id->encrypted) {
    sign(nullptr);
    return;
  }
  // A PKCS #12 file under an empty password asks nothing.
  if (id->pkcs12 && sign("")) return;
  retiredDlg_ = std::move(pinDlg_);
  pinDlg_ = createAuthkeyPinDlg(session_, this, 0);
  pinDlg_->show(id->file.c_str(), id->pub.username.c_str(), nullptr);
}

void AuthkeyStoreFiles::pinEntered(bool ok, const char* pin) {
  // An answer that comes after cancel or after a finished signature has nothing to act on.
  if (!pending_) return;
  if (!ok) {
    // A cancel declines to sign; it is not an error.
    PubkeyPromptCallback* callback = pendingCallback_;
    // The dialog is making this call, so it is parked here and let go at the start of the next
    // useIdentity.
    retiredDlg_ = std::move(pinDlg_);
    pending_ = AuthkeyIdentityPtr();
    pendingCallback_ = nullptr;
    if (callback) callback->signatureReady(nullptr, kSigNone, plat::MBuf());
    return;
  }
  // After a wrong password the dialog stays up and pending_ stays set, which is what lets the next
  // answer try again.
  if (!sign(pin ? pin : "")) {
    if (pinDlg_) pinDlg_->showError(LOC_TEXT("pubKey_dlg_file_wrong_password"), false);
    return;
  }
  retiredDlg_ = std::move(pinDlg_);
}

bool AuthkeyStoreFiles::sign(const char* password) {
  // Held here: once a typed password arrives, pending_ may be the identity's
  // last holder, and it is cleared below.
  const AuthkeyIdentityPtr held = pending_;
  auto* id = static_cast<FileIdentity*>(held.get());
  PubkeyPromptCallback* callback = pendingCallback_;
  if (!id || !callback) throw plat::Exception("Internal error: nothing pending to sign");
  ssl::SslPrivateKeyPtr loaded;
  if (id->pkcs12) {
    plat::MBuf text;
    if (!pkcs12Key(id->key, password, text)) return false;
    loaded = ssl::MbedTlsPrivateKey::load(reinterpret_cast<const char*>(text.data()), nullptr);
  } else {
    loaded = ssl::MbedTlsPrivateKey::load(reinterpret_cast<const char*>(id->key.data()), password);
  }
  // Up to here a false return means the key did not open and nothing has changed. From here on the
  // request is used up and failures are thrown, so they are not taken for a wrong password.
  if (!loaded) return false;
  pending_ = AuthkeyIdentityPtr();
  pendingCallback_ = nullptr;
  plat::MBuf data;
  callback->dataToSign(id->pub.username.c_str(), data);
  rdr::MemOutStream out;
  int32_t type = kSigNone;
  plat::MBuf signature;
  signature.setSecure(true);
  if (id->pub.rsa.get()) {
    std::unique_ptr<crypto::RsaPrivateKey> rsa = loaded->rsaPrivateKey();
    // Certificate and key may come from two files, and nothing before this ties them together. A
    // foreign key would give a signature that the certificate's key cannot verify.
    if (!rsa || !rsa->equals(*id->pub.rsa))
      throw plat::Exception("The key file's key is not the certificate's");
    type = callback->isSignatureTypeSupported(kSigRsaPkcs1Sha256) ? kSigRsaPkcs1Sha256
                                                                  : kSigRsaPkcs1Sha1;
    rsa->signPkcs1v15(out, size_t(data.size()), data.data(),
                      type == kSigRsaPkcs1Sha256 ? 256 : 160);
    // Past the block's length.
    signature.assign(out.length() - 2, out.data() + 2);
  } else {
    std::unique_ptr<crypto::EcKey> ec = loaded->ecPrivateKey();
    if (!ec || !crypto::EcKey::samePublic(*ec, *id->pub.ec))
      throw plat::Exception("The key file's key is not the certificate's");
    const int width = ecdsaWidth(ec->curve());
    if (!width) throw plat::Exception("Unsupported curve");
    type = ec->curve() == crypto::kCurveP256   ? kSigEcdsaP256
           : ec->curve() == crypto::kCurveP384 ? kSigEcdsaP384
                                               : kSigEcdsaP521;
    ec->sign(out, size_t(data.size()), data.data(), 256);
    // r and s each padded to the curve's width, as the method sends them.
    rdr::MemInStream in(out.data(), out.length());
    // The stream holds a 16-bit length and then r and s in equal halves. With a width of 66 and
    // halves of 65 bytes, r goes to offset 1 and s to 67, leaving bytes 0 and 66 zero; a half
    // wider than the width would start before the buffer, hence the check.
    const int half = in.readU16() / 2;
    if (half > width) throw plat::Exception("Internal error: ECDSA signature too long");
    signature.assign(0, nullptr, 2 * width);
    std::memset(signature.data(), 0, size_t(2 * width));
    in.copyBytes(signature.data() + width - half, half);
    in.copyBytes(signature.data() + 2 * width - half, half);
  }
  callback->signatureReady(&id->pub, type, signature);
  return true;
}

}  // namespace pubKey
