#pragma once

#include "plat/DString.h"
#include "plat/MBuf.h"
#include "plat/String.h"

namespace os {

// The key/value store of small persistent blobs. Keys are relative paths
// ("recent/list"); a "/" makes a sub-folder.
class PersistentStore {
 public:
  virtual ~PersistentStore();
  // True when the key exists; the buffer then holds its value.
  virtual bool load(const char* key, plat::MBuf& data) = 0;
  virtual void save(const char* key, const plat::MBuf& data) = 0;
  // A null key removes every key.
  virtual void remove(const char* key) = 0;

  // The process's own store, in files (made on first use).
  static PersistentStore& getDefault();
};

// A key that stays inside the store: not empty, not absolute, no ".." part.
bool isValidStoreKey(const char* key);

// One file per key under a per-application folder of the user's "config.d".
class PersistentStoreFile : public PersistentStore {
 public:
  // From the store folder itself.
  explicit PersistentStoreFile(const char* folder);
  // From an application name (null: this program's).
  static PersistentStoreFile forApp(const char* app);
  PersistentStoreFile(PersistentStoreFile&&) = default;
  ~PersistentStoreFile() override;

  bool load(const char* key, plat::MBuf& data) override;
  void save(const char* key, const plat::MBuf& data) override;
  void remove(const char* key) override;

  const char* folder() const { return folder_.get(); }
  // Points the store at another folder; keys are then looked for there.
  void setFolder(const char* folder) { folder_ = plat::String(folder); }

 private:
  const char* pathOf(const char* key);

  plat::String folder_;
  plat::DString path_;
};

// "<config.d>/<app>.d"; throws when product initialisation has not set the
// user's configuration folder.
plat::String persistentStoreDir(const char* app = nullptr);

}  // namespace os
