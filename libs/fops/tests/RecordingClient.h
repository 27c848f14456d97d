#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fops/CFopsProto.h"

namespace fopstest {

// The owner side of a fops::CFopsProto for tests: it records every result
// and data message as a line of text and keeps the entries and bytes that
// arrive. It can also play a minimal sender (bytes offered for an upload go
// out when asked for) and receiver (a successful file download is asked for
// whole and completed).
class RecordingClient : public fops::CFopsProto::Callback,
                        public fops::DirActions::Callback,
                        public fops::DataSender,
                        public fops::DataReceiver {
 public:
  RecordingClient() = default;

  // The protocol object to answer through (for offers and fetches).
  void setProto(fops::FopsProto* proto) { proto_ = proto; }
  // Bytes to send when the peer asks for them under this id.
  void offer(fops::TransferId id, std::string bytes);
  // Ask for the whole of every file whose download succeeds.
  void setFetch(bool fetch) { fetch_ = fetch; }
  // Largest chunk the offers send.
  void setChunk(size_t chunk) { chunk_ = chunk; }

  std::vector<std::string> events;
  std::vector<fops::DirEntry> lastEntries;
  fops::DirEntry lastEntry;
  std::map<fops::TransferId, std::string> received;  // chunk bytes by id

  // CFopsProto::Callback
  fops::DataSender& dataSender() override { return *this; }
  fops::DataReceiver& dataReceiver() override { return *this; }
  void fopsReady() override;
  void fopsClosed(bool failed) override;
  void uploadFolderResult(fops::TransferId id, const char* path,
                          const plat::Exception& error) override;
  void downloadFileResult(fops::TransferId id, const fops::DirEntry& entry,
                          const plat::Exception& error) override;
  void downloadFolderResult(fops::TransferId id, const fops::DirEntry& entry,
                            const plat::Exception& error) override;
  void reqEntriesResult(fops::TransferId id, std::vector<fops::DirEntry>&& entries,
                        const plat::Exception& error) override;
  fops::DirActions::Callback& dirActionsCallback() override { return *this; }

  // DirActions::Callback
  void getRootResult(const fops::DirEntry& root) override;
  void dirScanResult(std::vector<fops::DirEntry>& entries, const plat::Exception& error) override;
  void createFolderResult(const char* path, const plat::Exception& error) override;
  void deleteFileOrFolderResult(const char* path, const plat::Exception& error) override;
  void renameFileOrFolderResult(const char* oldPath, const char* newPath,
                                const plat::Exception& error) override;

  // DataSender and DataReceiver
  void dataReq(fops::TransferId id, uint64_t position) override;
  void cancelByReceiver(fops::TransferId id, const plat::Exception& error) override;
  void complete(fops::TransferId id) override;
  void dataChunk(fops::TransferId id, uint64_t position, uint32_t length,
                 const uint8_t* bytes) override;
  void cancelBySender(fops::TransferId id, const plat::Exception& error) override;

 private:
  struct Offer {
    std::string bytes;
    uint64_t position = 0;
  };

  fops::FopsProto* proto_ = nullptr;
  std::map<fops::TransferId, Offer> offers_;
  std::map<fops::TransferId, uint64_t> fetching_;  // id -> size
  bool fetch_ = false;
  size_t chunk_ = 65536;
};

// "name", or "<null>" for an absent name.
std::string nameText(const fops::DirEntry& e);
// The entries' names, comma-separated in brackets.
std::string namesText(const std::vector<fops::DirEntry>& entries);

}  // namespace fopstest
