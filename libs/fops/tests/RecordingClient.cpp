#include "RecordingClient.h"

#include <algorithm>

#include "fops/Wire.h"

namespace fopstest {

namespace {

std::string result(const plat::Exception& e) { return fops::ResultText(e).c_str(); }

std::string id(fops::TransferId id) { return fops::IdText(id).c_str(); }

std::string orNull(const char* text) { return text ? text : "<null>"; }

}  // namespace

std::string nameText(const fops::DirEntry& e) { return orNull(e.name.get()); }

std::string namesText(const std::vector<fops::DirEntry>& entries) {
  std::string s = "[";
  for (const fops::DirEntry& e : entries) {
    if (s.size() > 1) s += ",";
    s += nameText(e);
  }
  return s + "]";
}

void RecordingClient::offer(fops::TransferId id, std::string bytes) {
  offers_[id] = Offer{std::move(bytes), 0};
}

void RecordingClient::fopsReady() { events.push_back("ready"); }

void RecordingClient::fopsClosed(bool failed) {
  events.push_back(std::string("closed failed=") + (failed ? "1" : "0"));
}

void RecordingClient::uploadFolderResult(fops::TransferId i, const char* path,
                                         const plat::Exception& error) {
  events.push_back("uploadFolder " + id(i) + " " + orNull(path) + " " + result(error));
}

void RecordingClient::downloadFileResult(fops::TransferId i, const fops::DirEntry& entry,
                                         const plat::Exception& error) {
  lastEntry = entry;
  events.push_back("downloadFile " + id(i) + " " + nameText(entry) + " " +
                   std::to_string(entry.size) + " " + result(error));
  if (fetch_ && proto_ && !fops::isError(error)) {
    if (entry.size == 0) {
      proto_->complete(i);
    } else {
      fetching_[i] = entry.size;
      proto_->dataReq(i, entry.size);
    }
  }
}

void RecordingClient::downloadFolderResult(fops::TransferId i, const fops::DirEntry& entry,
                                           const plat::Exception& error) {
  lastEntry = entry;
  events.push_back("downloadFolder " + id(i) + " " + nameText(entry) + " " +
                   std::to_string(entry.size) + " " + result(error));
}

void RecordingClient::reqEntriesResult(fops::TransferId i, std::vector<fops::DirEntry>&& entries,
                                       const plat::Exception& error) {
  lastEntries = std::move(entries);
  events.push_back("entries " + id(i) + " " + namesText(lastEntries) + " " + result(error));
}

void RecordingClient::getRootResult(const fops::DirEntry& root) {
  lastEntry = root;
  events.push_back("root " + nameText(root) + " flags=" + std::to_string(root.flags));
}

void RecordingClient::dirScanResult(std::vector<fops::DirEntry>& entries,
                                    const plat::Exception& error) {
  lastEntries = std::move(entries);
  events.push_back("scan " + namesText(lastEntries) + " " + result(error));
}

void RecordingClient::createFolderResult(const char* path, const plat::Exception& error) {
  events.push_back("create " + orNull(path) + " " + result(error));
}

void RecordingClient::deleteFileOrFolderResult(const char* path, const plat::Exception& error) {
  events.push_back("delete " + orNull(path) + " " + result(error));
}

void RecordingClient::renameFileOrFolderResult(const char* oldPath, const char* newPath,
                                               const plat::Exception& error) {
  events.push_back("rename " + orNull(oldPath) + " " + orNull(newPath) + " " + result(error));
}

void RecordingClient::dataReq(fops::TransferId i, uint64_t position) {
  events.push_back("dataReq " + id(i) + " " + std::to_string(position));
  auto it = offers_.find(i);
  if (it == offers_.end() || !proto_) return;
  Offer& o = it->second;
  while (o.position < position && o.position < o.bytes.size()) {
    size_t n = std::min<uint64_t>({position - o.position, chunk_, o.bytes.size() - o.position});
    proto_->dataChunk(i, o.position, static_cast<uint32_t>(n),
                      reinterpret_cast<const uint8_t*>(o.bytes.data() + o.position));
    o.position += n;
  }
}

void RecordingClient::cancelByReceiver(fops::TransferId i, const plat::Exception& error) {
  events.push_back("cancelByReceiver " + id(i) + " " + result(error));
  offers_.erase(i);
}

void RecordingClient::complete(fops::TransferId i) {
  events.push_back("complete " + id(i));
  offers_.erase(i);
}

void RecordingClient::dataChunk(fops::TransferId i, uint64_t position, uint32_t length,
                                const uint8_t* bytes) {
  events.push_back("dataChunk " + id(i) + " " + std::to_string(position) + " " +
                   std::to_string(length));
  std::string& got = received[i];
  if (length) got.append(reinterpret_cast<const char*>(bytes), length);
  auto it = fetching_.find(i);
  if (it != fetching_.end() && got.size() == it->second && proto_) {
    fetching_.erase(it);
    proto_->complete(i);
  }
}

void RecordingClient::cancelBySender(fops::TransferId i, const plat::Exception& error) {
  events.push_back("cancelBySender " + id(i) + " " + result(error));
  fetching_.erase(i);
}

}  // namespace fopstest
