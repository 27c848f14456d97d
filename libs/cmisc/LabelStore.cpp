#include "cmisc/LabelStore.h"

#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/StrUtil.h"

namespace cmisc {

LabelStore::~LabelStore() = default;

void LabelStore::saveAll(const Labels& labels) {
  for (const LabelPtr& l : labels)
    if (l) save(*l);
}

LabelStoreFile::LabelStoreFile(const char* folder) : vwr::SyncableStoreFile(folder) {}

LabelStoreFile::~LabelStoreFile() = default;

void LabelStoreFile::save(const Label& label) { vwr::SyncableStoreFile::save(label, kExtension); }

void LabelStoreFile::remove(const Label& label) {
  vwr::SyncableStoreFile::remove(label, kExtension);
}

void LabelStoreFile::loadAll(Labels& out) {
  std::map<plat::Uuid, LabelPtr> found;
  loading_ = &found;
  loadFiles();
  loading_ = nullptr;
  for (const auto& [uuid, label] : found) out.push_back(label);
}

void LabelStoreFile::loadFile(const char* path, const char* name) {
  static const plat::String suffix = plat::strFormat(".%s", kExtension);
  if (!plat::strEndsWithNoCase(name, suffix.get())) return;
  plat::String stem(name, int(plat::strLen(name) - suffix.length()));
  plat::Uuid fromName;
  plat::Uuid::parse(fromName, stem.get());

  // Read into a fresh label and checked before it joins the others: a bad
  // file never changes a label read earlier.
  LabelPtr label(new Label);
  readRecord(path, *label);
  if (label->uuid != fromName) throw plat::Exception("Wrong UUID");
  if (!loading_) return;
  // Two names for one identifier ("X.lbl" and "X.LBL", with and without
  // dashes): the later file's fields go over the earlier one's.
  auto it = loading_->find(fromName);
  if (it == loading_->end())
    (*loading_)[fromName] = label;
  else
    it->second->setFields(label->fields());
}

}  // namespace cmisc
