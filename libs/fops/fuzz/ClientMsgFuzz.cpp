// The viewer's protocol object reading any messages. The first byte chooses
// the version the session is answered at (bit 0: 3); then each message is
// a u16 length, a byte that chooses where it is cut in two deliveries, and
// its bytes. Requests of every kind are pending, under the ids and paths
// of the tests' table, so that results reach their checks. Reading fails
// cleanly (the carrier would end the connection) or goes on.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzFeed.h"
#include "fops/CFopsProto.h"
#include "plat/Exception.h"

namespace {

constexpr fops::TransferId kId = 0x0000000200000001ull;

class Owner : public fops::CFopsProto::Callback,
              public fops::DirActions::Callback,
              public fops::DataSender,
              public fops::DataReceiver {
 public:
  fops::DataSender& dataSender() override { return *this; }
  fops::DataReceiver& dataReceiver() override { return *this; }
  void fopsReady() override {}
  void fopsClosed(bool) override {}
  void uploadFolderResult(fops::TransferId, const char*, const plat::Exception&) override {}
  void downloadFileResult(fops::TransferId, const fops::DirEntry&,
                          const plat::Exception&) override {}
  void downloadFolderResult(fops::TransferId, const fops::DirEntry&,
                            const plat::Exception&) override {}
  void reqEntriesResult(fops::TransferId, std::vector<fops::DirEntry>&&,
                        const plat::Exception&) override {}
  fops::DirActions::Callback& dirActionsCallback() override { return *this; }
  void getRootResult(const fops::DirEntry&) override {}
  void dirScanResult(std::vector<fops::DirEntry>&, const plat::Exception&) override {}
  void createFolderResult(const char*, const plat::Exception&) override {}
  void deleteFileOrFolderResult(const char*, const plat::Exception&) override {}
  void renameFileOrFolderResult(const char*, const char*, const plat::Exception&) override {}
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
  Owner owner;
  fops::CFopsProto proto(&sink, &owner);
  proto.setSession(true);
  if (data[0] & 1) {
    static const uint8_t kServerInit3[] = {10,  'S', 'e', 'r', 'v', 'e', 'r', 'I', 'n',
                                           'i', 't', 3,   '/', 0,   0,   0,   0,   1,
                                           'h', 0,   0,   0,   0,   0,   0,   0,   0};
    fopsfuzz::feed(proto, kServerInit3, sizeof kServerInit3, sizeof kServerInit3);
  }
  for (int i = 0; i < 2; i++) {
    proto.getRoot();
    proto.dirScan("", true, true);
    proto.createFolder("a", "New");
    proto.deleteFileOrFolder("x");
    proto.renameFileOrFolder("a", "b");
  }
  fops::DirEntry folder("Docs", fops::DirEntry::Directory);
  proto.uploadFolder(kId, folder, "Dest");
  proto.downloadFile(kId, "a/b.txt");
  proto.downloadFolder(kId, "Docs");
  proto.reqEntries(kId, "Docs");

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
