#pragma once

#include <cstdint>
#include <vector>

#include "fops/DirActions.h"
#include "fops/DirEntry.h"
#include "fops/FopsProto.h"
#include "plat/String.h"

namespace fops {

// The server's end of the file-operations protocol, as qtmfopshelper runs
// it: it reads each request of the viewer, checks every path and name it
// carries (a bad one is answered, never acted on), hands the work to its
// callback and writes the replies. Requests are served whether or not a
// session was started; fields of version 3 are read and written only once
// version 3 was negotiated. Errors of the peer's encoding (an unsupported
// version, a text over 10240 bytes) leave processMsg. One thread only.
class SFopsProto : public FopsProto, public DirActions::Callback {
 public:
  // What does the work; the data layer's sender and receiver come from the
  // FopsProto::Callback base.
  class Callback : public FopsProto::Callback {
   public:
    ~Callback() override;
    virtual DirActions& getDirActions() = 0;
    virtual void uploadFile(TransferId id, const DirEntry& entry, const char* destination) = 0;
    virtual void uploadFolder(TransferId id, const DirEntry& entry, const char* destination,
                              const char* extra) = 0;
    virtual void downloadFile(TransferId id, const char* path, const char* extra) = 0;
    virtual void downloadFolder(TransferId id, const char* path, const char* extra) = 0;
    virtual void requestEntries(TransferId id, const char* path, const char* extra) = 0;
    virtual bool isRootSlash() = 0;
    virtual void sessionActive(bool on) = 0;
    virtual plat::String hostName() = 0;
    // Relative to the shared folder; empty when outside it.
    virtual plat::String homeDir() = 0;
    virtual plat::String desktopDir() = 0;
  };

  static constexpr uint8_t kMaxVersion = 4;
  // The most a request's reading step needs in the carrier's buffer at
  // once: two paths, an entry with all its attribute blocks.
  static constexpr int32_t kMaxStepSize = 3 * kMaxPathLength + 256 * (256 + 2 + 65535) + 1024;

  SFopsProto(Writer* writer, Callback* callback);
  ~SFopsProto() override;

  // Version 3 or 4 once a session has started (4 before).
  uint8_t version() const { return version_; }

  // The results of transfer requests; extra is the version-3 text to echo
  // (null under version 4), an error with an empty message is success.
  void uploadFolderResult(TransferId id, const char* path, const char* extra, const DirEntry& entry,
                          const plat::Exception& error);
  void downloadFileResult(TransferId id, const DirEntry& entry, const char* path, const char* extra,
                          const plat::Exception& error);
  void downloadFolderResult(TransferId id, const DirEntry& entry, const char* extra,
                            const plat::Exception& error);
  void requestEntriesResult(TransferId id, const std::vector<DirEntry>& entries, const char* path,
                            const char* extra, const plat::Exception& error);

  void getRootResult(const DirEntry& root) override;
  void dirScanResult(std::vector<DirEntry>& entries, const plat::Exception& error) override;
  void createFolderResult(const char* path, const plat::Exception& error) override;
  void deleteFileOrFolderResult(const char* path, const plat::Exception& error) override;
  void renameFileOrFolderResult(const char* oldPath, const char* newPath,
                                const plat::Exception& error) override;

 protected:
  bool selectReader(const char* name) override;

 private:
  bool v3() const { return version_ == 3; }
  // A text of a request: at most kMaxPathLength bytes (else
  // rdr::StringTooLongException), kept as sent, a NUL inside marked.
  struct Text {
    plat::String text;
    bool nul = false;
  };
  Text readText();
  // BadPath unless the text passes checkPath (NUL bytes never do).
  static void checkText(const Text& t, unsigned flags);
  // The fields of a download or listing request: id, path, version 3: extra.
  struct PathRequest {
    TransferId id = 0;
    Text path;
    Text extra;
    bool hasExtra = false;
    // Null under version 4.
    const char* extraText() const { return hasExtra ? extra.text.c_str() : nullptr; }
  };
  PathRequest readPathRequest();

  bool readClientInit();
  bool readClientClose();
  bool readGetRoot();
  bool readDirScan();
  bool readUploadFile();
  bool readUploadFolder();
  bool readDownloadFile();
  bool readDownloadFolder();
  bool readReqEntries();
  bool readCreateFolder();
  bool readDelete();
  bool readRename();
  void writeServerInit();

  Callback* callback_;
  uint8_t version_ = kMaxVersion;
};

}  // namespace fops
