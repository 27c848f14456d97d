#pragma once

#include "fops/Job.h"

namespace fops {

// Sends one local file: the "UploadFile" request, then the file sender
// answers the server's data requests.
class FileUpload : public Job {
 public:
  FileUpload(JobMgr* mgr, JobInfo info);
  // Cancels a send still registered ("CancelBySender").
  ~FileUpload() override;
  void start() override;
};

// Fetches one remote file: "DownloadFile", then, with the server's entry,
// the file receiver writes it into the local folder.
class FileDownload : public Job {
 public:
  FileDownload(JobMgr* mgr, JobInfo info);
  // Cancels a receive still registered ("CancelByReceiver"); the partial
  // file goes with its writer.
  ~FileDownload() override;
  void start() override;
  // The server's answer to "DownloadFile".
  void result(const DirEntry& entry, const plat::Exception& error);
};

}  // namespace fops
