#pragma once

#include <vector>

#include "plat/String.h"
#include "vwr/Syncable.h"

namespace vwr {

// Where records are kept between runs.
class SyncableStore {
 public:
  SyncableStore() = default;
  SyncableStore(const SyncableStore&) = delete;
  SyncableStore& operator=(const SyncableStore&) = delete;
  virtual ~SyncableStore();

  virtual void save(const Syncable& record) = 0;
  // Forgets the record with the record's identifier.
  virtual void remove(const Syncable& record) = 0;
  virtual void loadAll(std::vector<SyncablePtr>& out) = 0;
  virtual void saveAll(const std::vector<SyncablePtr>& records);
};

// Records as files "<folder>/<uuid>.<extension>" in their text form, in a
// folder only the owner can enter. Each file is replaced whole through a
// temporary file, so a failed write (a full disk, a missing right) leaves
// the last good file as it was.
//
// Failures of save are logged ("Save failed: %s", error level) and answered
// with false rather than thrown, so that callers that cannot do anything
// about them need not catch. A file that cannot be loaded is logged ("%s in
// %s", debug level) and skipped; the others still load.
class SyncableStoreFile {
 public:
  // Text files larger than this are not records.
  static constexpr int32_t kMaxRecordBytes = 1 << 20;

  explicit SyncableStoreFile(const char* folder);
  SyncableStoreFile(const SyncableStoreFile&) = delete;
  SyncableStoreFile& operator=(const SyncableStoreFile&) = delete;
  virtual ~SyncableStoreFile();

  const char* folder() const { return folder_.get(); }
  // "<folder>/<uuid>.<extension>".
  plat::String pathFor(const plat::Uuid& uuid, const char* extension) const;

  // Writes the record's text form; false (after the log line) on failure.
  bool save(const Syncable& record, const char* extension);
  // The system's error number of the last save that failed (0: it was no
  // system error, or the last save went through): a full disk and a folder
  // that cannot be written are told apart.
  int lastSaveError() const { return lastSaveError_; }
  // Deletes the record's file; a missing file is no failure.
  void remove(const Syncable& record, const char* extension);
  // Calls loadFile for every entry of the folder but temporaries, and
  // removes this user's temporaries that an interrupted save left.
  void loadFiles();

  // Reads a whole file of at most limit bytes; throws on failure.
  static void readFile(const char* path, plat::MBuf& out, int32_t limit);
  // Replaces the file with the bytes, owner-only; throws on failure.
  static void writeFile(const char* path, const uint8_t* data, int32_t length);
  // Reads a record's text form from a file; throws for a file that cannot
  // be read or holds no record.
  static void readRecord(const char* path, Syncable& record);

 protected:
  // One folder entry (its full path and name); throws to skip it.
  virtual void loadFile(const char* path, const char* name) = 0;
  // Creates the folder (owner-only) when missing; throws on failure.
  void makeFolder();

 private:
  static void removeStaleTemp(const char* path, const char* name);

  plat::String folder_;

 protected:
  int lastSaveError_ = 0;
};

}  // namespace vwr
