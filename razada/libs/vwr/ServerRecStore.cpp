/*
 * Keeps server records in a folder, one file for the record and one beside it for its thumbnail.
 * Saving writes the record first and then writes or deletes the thumbnail file. Loading takes two
 * passes: loadFile collects records and the identifiers of thumbnail files, then loadAll joins
 * them. loading_ and thumbs_ carry that state and have meaning only while loadAll runs.
 */
#include "vwr/ServerRecStore.h"

#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"

namespace vwr {

namespace {

plat::LogSrc vlog("SyncableStoreFile");

}  // namespace

ServerRecStore::~ServerRecStore() = default;

void ServerRecStore::saveAll(const ServerRecs& records) {
  for (const ServerRecPtr& r : records)
    if (r) save(*r);
}

ServerRecStoreFile::ServerRecStoreFile(const char* folder, const char* extension)
    : SyncableStoreFile(folder), extension_(extension) {}

ServerRecStoreFile::~ServerRecStoreFile() = default;

bool ServerRecStoreFile::save(const ServerRec& record) { return trySave(record); }

bool ServerRecStoreFile::trySave(const ServerRec& record) {
  // Counts as success, since not writing is what the field asks for.
  if (record.hasField("NoPersist")) return true;
  // A false from further down can mean that the record was written and only its thumbnail failed.
  if (!SyncableStoreFile::save(record, extension_.get())) return false;
  plat::String thumbPath = pathFor(record.uuid, kThumbExtension);
  if (!record.hasThumbnail()) {
    // A file left from an earlier save would be attached to the record again by the next loadAll.
    plat::fileRemoveNoThrow(thumbPath.get());
    return true;
  }
  try {
    writeFile(thumbPath.get(), record.thumbnail().data(), record.thumbnail().size());
    return true;
  } catch (const plat::Exception& e) {
    vlog.error("Save failed: %s", e.msg());
    const auto* sys = dynamic_cast<const plat::SystemException*>(&e);
    // Only a SystemException carries an error number; 0 stands for unknown.
    lastSaveError_ = sys ? sys->err() : 0;
    return false;
  }
}

void ServerRecStoreFile::remove(const ServerRec& record) {
  SyncableStoreFile::remove(record, extension_.get());
  SyncableStoreFile::remove(record, kThumbExtension);
}

void ServerRecStoreFile::loadAll(ServerRecs& out) {
  // Records are appended, so those already in out are skipped by the thumbnail pass.
  const size_t first = out.size();
  loading_ = &out;
  thumbs_.clear();
  loadFiles();
  loading_ = nullptr;
  // Thumbnails are read for the records whose ".jrle" the folder listed,
  // so that a record without one costs no look-up.
  for (size_t i = first; i < out.size(); i++) {
    ServerRec& rec = *out[i];
    if (!thumbs_.count(rec.uuid)) continue;
    plat::String thumbPath = pathFor(rec.uuid, kThumbExtension);
    try {
      plat::MBuf bytes;
      readFile(thumbPath.get(), bytes, kMaxThumbBytes);
      rec.setThumbnail(bytes);
    } catch (const plat::Exception& e) {
      vlog.debug("%s in %s", e.msg(), thumbPath.get());
    }
  }
  thumbs_.clear();
}

void ServerRecStoreFile::loadFile(const char* path, const char* name) {
  static const plat::String thumbSuffix = plat::strFormat(".%s", kThumbExtension);
  if (plat::strEndsWith(name, thumbSuffix.get())) {
    plat::Uuid u;
    // For "<uuid>.jrle" the name has 41 characters and the suffix 5, leaving the 36 of the
    // identifier. Only the identifier is noted, as the record's own file may not have been read
    // yet.
    plat::String stem(name, int(plat::strLen(name) - thumbSuffix.length()));
    if (plat::Uuid::tryParse(u, stem.get())) thumbs_.insert(u);
    return;
  }
  plat::String suffix = plat::strFormat(".%s", extension_.c_str());
  if (!plat::strEndsWith(name, suffix.get())) return;
  plat::String stem(name, int(plat::strLen(name) - suffix.length()));
  plat::Uuid fromName;
  bool named = plat::Uuid::tryParse(fromName, stem.get());

  ServerRecPtr rec(new ServerRec);
  readRecord(path, *rec);
  if (!rec->hasUuid()) {
    // A name that is no identifier is accepted as long as the record brings its own.
    if (!named) throw plat::Exception("Record has no identifier");
    rec->uuid = fromName;
  } else if (named && rec->uuid != fromName) {
    throw plat::Exception("Identifier does not match the file name");
  }

  // Outside loadAll the file is still read and checked, but the record is dropped.
  if (loading_) loading_->push_back(rec);
}

}  // namespace vwr
