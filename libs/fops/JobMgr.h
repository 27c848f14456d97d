#pragma once

#include <deque>
#include <memory>

#include "fops/CFopsProto.h"
#include "fops/FileReceiver.h"
#include "fops/FileSender.h"
#include "fops/Job.h"
#include "fops/LocalFsRoot.h"
#include "plat/Timer.h"

namespace fops {

class DirJob;

// The viewer's transfer jobs over one file-operations session: it owns the
// protocol object, the file sender and receiver and the job queues, and
// starts queued jobs so that at most kMaxRunningFiles files move at once.
// The carrier of the messages is the writer given (on a session, the RFB
// extension). One thread; jobs are started from a 0 ms timer, never from
// inside another job's callback.
class JobMgr : public FileCallback, private CFopsProto::Callback, private plat::Timer::Callback {
 public:
  static constexpr size_t kMaxRunningFiles = 3;

  // What the owner hears about the session.
  class Callback {
   public:
    virtual void serverReady() = 0;
    // The server ended the session ("FopsFailed": failed); every job has
    // been reported cancelled.
    virtual void sessionClosed(bool failed) = 0;
    // Where the results of folder requests go.
    virtual DirActions::Callback& dirActionsCallback() = 0;
    virtual ~Callback();
  };

  JobMgr(FopsProto::Writer* writer, Callback* callback, JobCallback* jobCallback);
  // Deletes every job unreported; messages written from here on are dropped.
  ~JobMgr() override;
  JobMgr(const JobMgr&) = delete;
  JobMgr& operator=(const JobMgr&) = delete;

  // Queues the upload of a local file (absolute path) into a remote folder
  // (relative; empty for the server's root).
  void upload(const char* localPath, const char* remoteFolder);
  // Queues the download of a remote file or folder into a local folder.
  void download(const char* localFolder, const char* remotePath, bool isFolder);
  // The common entry: folders relative to their roots (source first).
  // BadPath for a bad folder, and then no job and no number is used.
  void startJob(const DirEntry& entry, const char* sourceFolder, const char* destFolder,
                bool isDownload);
  // Cancels the job with that id (a file of a folder job: the folder job).
  void cancel(TransferId id);
  void cancelAll();

  CFopsProto& proto() { return proto_; }
  LocalFsRoot& root() { return root_; }
  FileSender& sender() { return sender_; }
  FileReceiver& receiver() { return receiver_; }
  // Files moving now.
  size_t runningFileCount() const;
  size_t pendingCount() const { return pending_.size(); }
  // Reports the job's end and deletes it.
  void finishJob(Job* job, JobStatus status, const plat::Exception& error);
  // Looks the next jobs to start up after the current callback.
  void schedule() { timer_.start(0); }
  // The next job number: never 0, wrapping after 4294967295.
  uint32_t nextNumber();
  JobCallback& jobCallback() { return *jobCallback_; }
  uint32_t counter() const { return counter_; }
  void setCounter(uint32_t counter) { counter_ = counter; }

  // The carrier's output has drained: uploads the server asked for go on.
  void writeReady() { sender_.writeReady(); }

  // FileCallback, from the sender and the receiver (and jobs that fail to start).
  void progress(TransferId id, uint64_t position, uint64_t delta) override;
  void finished(TransferId id, int state, const plat::Exception& error) override;

 private:
  using Queue = std::deque<std::unique_ptr<Job>>;
  static Queue::iterator findIn(Queue& q, TransferId id);
  Job* runningFile(TransferId id);
  DirJob* runningFolder(TransferId id);
  // The job's queue and place, searched as finishJob and cancel do.
  bool locate(const Job* job, TransferId id, Queue*& queue, Queue::iterator& it);

  DataSender& dataSender() override { return sender_; }
  DataReceiver& dataReceiver() override { return receiver_; }
  void fopsReady() override;
  void fopsClosed(bool failed) override;
  void uploadFolderResult(TransferId id, const char* path, const plat::Exception& error) override;
  void downloadFileResult(TransferId id, const DirEntry& entry,
                          const plat::Exception& error) override;
  void downloadFolderResult(TransferId id, const DirEntry& entry,
                            const plat::Exception& error) override;
  void reqEntriesResult(TransferId id, std::vector<DirEntry>&& entries,
                        const plat::Exception& error) override;
  DirActions::Callback& dirActionsCallback() override;
  bool timerExpired(plat::Timer* timer) override;

  Callback* callback_;
  LocalFsRoot root_{"/"};
  CFopsProto proto_;
  JobCallback* jobCallback_;
  plat::Timer timer_{this};
  FileSender sender_;
  FileReceiver receiver_;
  uint32_t counter_ = 0;
  Queue runningFolders_;  // DirJobs
  Queue pending_;
  Queue runningFiles_;
};

}  // namespace fops
