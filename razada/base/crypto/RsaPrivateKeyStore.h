#pragma once

#include <memory>
#include <vector>

#include "crypto/MbedTls.h"
#include "crypto/RsaPrivateKey.h"
#include "plat/String.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace crypto {

class RsaPrivateKeyGetter {
 public:
  virtual void getPrivateKey(RsaPrivateKeyReady* asker) = 0;
  virtual void cancelGetPrivateKey(RsaPrivateKeyReady* asker) = 0;
  virtual ~RsaPrivateKeyGetter();
};

class RsaPublicKeyGetter {
 public:
  virtual void getPublicKey(RsaPublicKeyReady* asker) = 0;
  virtual void cancelGetPublicKey(RsaPublicKeyReady* asker) = 0;
  virtual ~RsaPublicKeyGetter();
};

// No key stored and none may be generated.
class RsaPrivateKeyMissing : public MbedTlsException {
 public:
  explicit RsaPrivateKeyMissing(const char* text);
  ~RsaPrivateKeyMissing() override;
};

// A program's persistent RSA key: loaded from storage or, when there is
// none, generated in slices on the thread's loop, saved and handed to every
// asker that came in the meantime (the latest private-key asker first).
class RsaPrivateKeyStore : public RsaPrivateKeyGetter,
                           public RsaPublicKeyGetter,
                           private RsaPrivateKeyReady {
 public:
  class Callback {
   public:
    virtual ~Callback();
    // True when a generation starts, false when it ends.
    virtual void generating(bool started) = 0;
  };

  // Progress on standard output for command-line programs.
  class CmdLineGenCallback : public Callback {
   public:
    ~CmdLineGenCallback() override;
    void generating(bool started) override;
  };

  RsaPrivateKeyStore(Callback* callback, bool generateWhenMissing, bool hex);
  // Destroys a key being generated without calling the waiters.
  ~RsaPrivateKeyStore() override;

  void getPrivateKey(RsaPrivateKeyReady* asker) override;
  void cancelGetPrivateKey(RsaPrivateKeyReady* asker) override;
  void getPublicKey(RsaPublicKeyReady* asker) override;
  void cancelGetPublicKey(RsaPublicKeyReady* asker) override;

  // False when nothing is stored.
  virtual bool loadKey(RsaPrivateKey& key) = 0;
  virtual void storeKey(const RsaPrivateKey& key) = 0;

  void startGenerating(bool inSlices);
  // True when a key is stored (looked for only when asked); otherwise starts
  // a generation unless one runs.
  bool ensureKey(bool lookFirst, bool inSlices);
  bool readPublicKey(RsaKey& key);
  bool generatingNow() const { return generated_ != nullptr; }

  // The stored form: the private form, as bytes or hexadecimal text.
  void readKey(RsaPrivateKey& key, rdr::InStream& in);
  void writeKey(const RsaPrivateKey& key, rdr::OutStream& out);

 private:
  void privateKeyReady(RsaPrivateKey& key) override;
  void startGeneration(bool inSlices);

  Callback* callback_;
  std::vector<RsaPrivateKeyReady*> privateWaiters_;
  std::vector<RsaPublicKeyReady*> publicWaiters_;
  std::unique_ptr<RsaPrivateKey> generated_;
  bool generateWhenMissing_;
  bool hex_;
};

// The key in one file, replaced atomically and readable by its owner only.
class RsaPrivateKeyStoreFile : public RsaPrivateKeyStore {
 public:
  RsaPrivateKeyStoreFile(const char* path, Callback* callback, bool generateWhenMissing, bool hex);
  ~RsaPrivateKeyStoreFile() override;

  void setPath(const char* path) { path_ = plat::String(path); }
  const char* path() const { return path_.get(); }
  // A file that reads but holds no key is renamed "<path>.damaged" (logged)
  // and taken as none, so that a store that generates makes a new key;
  // otherwise, and when the file cannot be read, loading throws.
  void setAsideDamaged(bool on) { setAsideDamaged_ = on; }

  bool loadKey(RsaPrivateKey& key) override;
  void storeKey(const RsaPrivateKey& key) override;

 private:
  plat::String path_;
  bool setAsideDamaged_ = false;
};

}  // namespace crypto
