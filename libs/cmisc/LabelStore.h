#pragma once

#include <map>

#include "cmisc/Label.h"
#include "plat/Uuid.h"
#include "vwr/SyncableStore.h"

namespace cmisc {

// Where labels are kept between runs: the label files, or the cloud
// synchronisation in front of them.
class LabelStore {
 public:
  LabelStore() = default;
  LabelStore(const LabelStore&) = delete;
  LabelStore& operator=(const LabelStore&) = delete;
  virtual ~LabelStore();

  virtual void save(const Label& label) = 0;
  // Forgets the stored label with the label's identifier.
  virtual void remove(const Label& label) = 0;
  // Appends every stored label.
  virtual void loadAll(Labels& out) = 0;
  virtual void saveAll(const Labels& labels);
};

// Labels as "<folder>/<uuid>.lbl" files in the text form of every syncable
// record (vwr::Syncable), so the record store reads these files and this
// store reads its files. The folder and files are the owner's only.
//
// A file's name must be an identifier followed by ".lbl" (any case) and
// its "Uuid" line that identifier ("Wrong UUID" otherwise); a "Parent"
// that is empty or no identifier makes the file unreadable. Unreadable
// files are skipped (debug log, "%s in %s") and the others still load.
// Failed saves are logged ("Save failed: %s") and the caller goes on.
class LabelStoreFile : public LabelStore, public vwr::SyncableStoreFile {
 public:
  static constexpr const char* kExtension = "lbl";

  explicit LabelStoreFile(const char* folder);
  ~LabelStoreFile() override;

  void save(const Label& label) override;
  void remove(const Label& label) override;
  // In identifier order.
  void loadAll(Labels& out) override;

 protected:
  void loadFile(const char* path, const char* name) override;

 private:
  std::map<plat::Uuid, LabelPtr>* loading_ = nullptr;
};

}  // namespace cmisc
