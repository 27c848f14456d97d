#pragma once

#include "vwr/ServerRec.h"
#include "vwr/SyncableStore.h"

namespace vwr {

// Where server records are kept between runs.
class ServerRecStore {
 public:
  ServerRecStore() = default;
  ServerRecStore(const ServerRecStore&) = delete;
  ServerRecStore& operator=(const ServerRecStore&) = delete;
  virtual ~ServerRecStore();

  // False when the record did not reach the store (a full disk).
  virtual bool save(const ServerRec& record) = 0;
  // Why the last save failed: the system's error number, 0 when unknown.
  virtual int lastSaveError() const { return 0; }
  virtual void remove(const ServerRec& record) = 0;
  virtual void loadAll(ServerRecs& out) = 0;
  virtual void saveAll(const ServerRecs& records);
};

// Server records as "<uuid>.<extension>" files, each with its thumbnail in
// "<uuid>.jrle" beside it (the encoded bytes as setThumbnail takes them).
// A record with the field "NoPersist" is never written, nor its thumbnail.
// A file's identifier is its "Uuid" line, else its name; a file whose line
// and name disagree is skipped, so that two files never claim one record.
// A thumbnail file that is unreadable or invalid is left out (debug log)
// and its record still loads.
class ServerRecStoreFile : public ServerRecStore, public SyncableStoreFile {
 public:
  static constexpr const char* kThumbExtension = "jrle";
  // Larger thumbnail files are not read.
  static constexpr int32_t kMaxThumbBytes = 1 << 20;

  ServerRecStoreFile(const char* folder, const char* extension);
  ~ServerRecStoreFile() override;

  bool save(const ServerRec& record) override;
  int lastSaveError() const override { return SyncableStoreFile::lastSaveError(); }
  void remove(const ServerRec& record) override;
  void loadAll(ServerRecs& out) override;

  // As save, answering whether the record (and its thumbnail) reached disk.
  bool trySave(const ServerRec& record);

 protected:
  void loadFile(const char* path, const char* name) override;

 private:
  plat::String extension_;
  ServerRecs* loading_ = nullptr;
  // The records with a thumbnail file, as the folder lists them.
  plat::UuidSet thumbs_;
};

}  // namespace vwr
