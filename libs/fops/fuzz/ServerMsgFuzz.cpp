// The server's protocol object reading any requests. The first byte chooses
// the version negotiated first (bit 0: 3, else 4); then each message is a
// u16 length, a byte that chooses where it is cut in two deliveries, and
// its bytes. The work is done by a stand-in that answers at once, so every
// reply is written too. Reading fails cleanly (the helper's channel would
// end) or goes on.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzFeed.h"
#include "fops/SFopsProto.h"
#include "plat/Exception.h"

namespace {

class Work : public fops::SFopsProto::Callback,
             public fops::DirActions,
             public fops::DataSender,
             public fops::DataReceiver {
 public:
  fops::SFopsProto* proto = nullptr;

  fops::DataSender& dataSender() override { return *this; }
  fops::DataReceiver& dataReceiver() override { return *this; }
  fops::DirActions& getDirActions() override { return *this; }
  void uploadFile(fops::TransferId, const fops::DirEntry&, const char*) override {}
  void uploadFolder(fops::TransferId id, const fops::DirEntry& entry, const char* destination,
                    const char* extra) override {
    proto->uploadFolderResult(id, destination, extra, entry, plat::Exception());
  }
  void downloadFile(fops::TransferId id, const char* path, const char* extra) override {
    proto->downloadFileResult(id, fops::DirEntry("f", 0), path, extra, plat::Exception());
  }
  void downloadFolder(fops::TransferId id, const char*, const char* extra) override {
    proto->downloadFolderResult(id, fops::DirEntry("d", fops::DirEntry::Directory), extra,
                                plat::Exception());
  }
  void requestEntries(fops::TransferId id, const char* path, const char* extra) override {
    proto->requestEntriesResult(id, {fops::DirEntry("e", 0)}, path, extra, plat::Exception());
  }
  bool isRootSlash() override { return false; }
  void sessionActive(bool) override {}
  plat::String hostName() override { return plat::String("host"); }
  plat::String homeDir() override { return plat::String("home"); }
  plat::String desktopDir() override { return plat::String(""); }

  void getRoot() override { proto->getRootResult(fops::DirEntry("root", 1)); }
  void dirScan(const char*, bool, bool) override {
    std::vector<fops::DirEntry> entries{fops::DirEntry("x", 0)};
    proto->dirScanResult(entries, plat::Exception());
  }
  void createFolder(const char* parent, const char*) override {
    proto->createFolderResult(parent, plat::Exception());
  }
  void deleteFileOrFolder(const char* path) override {
    proto->deleteFileOrFolderResult(path, plat::Exception());
  }
  void renameFileOrFolder(const char* from, const char* to) override {
    proto->renameFileOrFolderResult(from, to, plat::Exception());
  }

  void dataReq(fops::TransferId, uint64_t) override {}
  void cancelByReceiver(fops::TransferId, const plat::Exception&) override {}
  void complete(fops::TransferId) override {}
  void dataChunk(fops::TransferId, uint64_t, uint32_t, const uint8_t*) override {}
  void cancelBySender(fops::TransferId, const plat::Exception&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fopsfuzz::Sink sink;
  Work work;
  fops::SFopsProto proto(&sink, &work);
  work.proto = &proto;
  const uint8_t init[] = {10,  'C', 'l', 'i', 'e', 'n',
                          't', 'I', 'n', 'i', 't', static_cast<uint8_t>(data[0] & 1 ? 3 : 4)};
  fopsfuzz::feed(proto, init, sizeof init, sizeof init);
  for (size_t at = 1; at + 3 <= size;) {
    size_t length = (size_t(data[at]) << 8) | data[at + 1];
    size_t cut = data[at + 2];
    at += 3;
    if (length > size - at) length = size - at;
    if (!fopsfuzz::feed(proto, data + at, length, cut)) break;
    at += length;
  }
  return 0;
}
