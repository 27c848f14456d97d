#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "entVwr/ConnectionProcess.h"
#include "io/Io.h"
#include "io/MsgIpc.h"
#include "plat/MBuf.h"
#include "plat/String.h"
#include "plat/Timer.h"
#include "plat/Uuid.h"
#include "vwr/ServerRec.h"

namespace plat {
class LogSrcViaIpc;
}

namespace entVwr {

class AbChildMgr;

// What the connection processes ask of the address book.
class AbChildMgrCallback {
 public:
  virtual ~AbChildMgrCallback();
  // A connection process joined or left.
  virtual void childAddedOrRemoved(bool added) {}
  // A record a connection process sent back ("save").
  virtual void saveRec(const vwr::ServerRecPtr& record) = 0;
  // A new thumbnail for the user record with that UUID ("saveThumb").
  virtual void saveThumb(const plat::Uuid& uuid, const plat::MBuf& thumb) = 0;
  virtual void reloadPrefs() = 0;
  // The parameter arguments every connection process gets, in order.
  virtual std::vector<plat::String> childArgs() = 0;
  // Whether a password a connection process is given to remember would be
  // kept now ("keepsPasswords").
  virtual bool keepsPasswords() { return true; }
  virtual void refreshUi() = 0;
};

// One connection process of the address book: the record it connects to
// (whose UUID names it) and the launch pipe, on which it reads "save",
// "saveThumb", "reloadPrefs", "refreshUi", the log lines (log source
// "Child") and whatever the manager's shared readers take.
//
// A message the child sends that this side cannot take (a malformed record,
// a record of another UUID, a thumbnail over 1 MiB) ends with an error in
// the log; the pipe and the other messages go on.
class AbChild : private ConnectionProcess::Callback, private io::MsgIpc::Reader {
 public:
  ~AbChild() override;
  AbChild(const AbChild&) = delete;
  AbChild& operator=(const AbChild&) = delete;

  const vwr::ServerRecPtr& record() const { return record_; }
  const plat::Uuid& uuid() const { return record_->uuid; }
  // -1 for an adopted pipe.
  pid_t pid() const { return process_->pid(); }
  io::MsgIpc& channel() { return process_->channel(); }
  ConnectionProcess& process() { return *process_; }

  // Each writes the empty message and flushes it; throws plat::Exception
  // when the pipe is broken.
  void sendFg();
  void sendClose();
  void sendActivate();
  void sendNamed(const char* name);

 private:
  friend class AbChildMgr;
  AbChild(vwr::ServerRecPtr record, AbChildMgr* manager);
  // Registers the readers and the log attachment on the launched channel.
  void attach(int32_t logLevel);
  // Takes the readers and the log attachment off again.
  void detach();

  void childGone(ConnectionProcess* child) override;
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  void onSave(rdr::InStream& in);
  void onSaveThumb(rdr::InStream& in);

  vwr::ServerRecPtr record_;
  AbChildMgr* manager_;
  std::unique_ptr<ConnectionProcess> process_;
  bool attached_ = false;
};

// The address book's connection processes: one per record it connects to,
// in the order they joined. A request for a record whose process runs
// brings that process forward ("fg"); otherwise the program is started
// again as "-child NAME 3 [childArgs]". Readers added here hear their
// messages from every child, present and later.
//
// A child whose pipe closes leaves the list at once and is deleted on the
// next turn of the loop, never from inside its own channel's callback.
class AbChildMgr : private plat::Timer::Callback {
 public:
  explicit AbChildMgr(AbChildMgrCallback* callback);
  ~AbChildMgr() override;
  AbChildMgr(const AbChildMgr&) = delete;
  AbChildMgr& operator=(const AbChildMgr&) = delete;

  // The program, environment and output of the processes started (the
  // arguments and log level are the manager's). Tests point it elsewhere.
  void setLaunchOptions(const ConnectionProcess::Options& options) { launch_ = options; }

  // Brings the record's connection process forward, or starts one. A record
  // without a Host (or only blanks) starts nothing. Launch errors are thrown.
  void connect(const vwr::ServerRecPtr& record);
  // A child over a pipe that is connected already (a later launch).
  AbChild* adopt(const vwr::ServerRecPtr& record, io::IoHandle pipe);
  // "close" to every child; a child that cannot be told is skipped.
  void closeAll();
  // The cloud session's vault, whose held tokens each child is sent before
  // its record (null: none); not owned.
  void setCloudTokens(const hostedremoteaccess::CloudTokenVault* vault) { cloudTokens_ = vault; }
  const hostedremoteaccess::CloudTokenVault* cloudTokens() const { return cloudTokens_; }
  // name's messages from every child, present and later, go to the reader.
  void addReader(const char* name, io::MsgIpc::Reader* reader);
  void removeReader(io::MsgIpc::Reader* reader);

  const std::vector<std::unique_ptr<AbChild>>& children() const { return children_; }
  // The child for the record's UUID, or null.
  AbChild* find(const plat::Uuid& uuid) const;
  AbChildMgrCallback* callback() const { return callback_; }
  // The log source that connection processes' lines are written under.
  static plat::LogSrcViaIpc& childLog();

 private:
  friend class AbChild;
  AbChild* addChild(std::unique_ptr<AbChild> child, int32_t logLevel);
  // The child's pipe has closed: out of the list now, deleted later.
  void childClosed(AbChild* child);
  bool timerExpired(plat::Timer* timer) override;

  std::vector<std::unique_ptr<AbChild>> children_;
  std::vector<std::unique_ptr<AbChild>> closed_;
  AbChildMgrCallback* callback_;
  std::map<std::string, io::MsgIpc::Reader*> readers_;
  ConnectionProcess::Options launch_;
  const hostedremoteaccess::CloudTokenVault* cloudTokens_ = nullptr;
  plat::Timer reap_{this};
};

// The payloads a connection process sends, read as the address book takes
// them; both throw plat::Exception for what it refuses.
// "save": a record of the child's own UUID ("Unexpected Uuid" otherwise).
vwr::ServerRecPtr readSavedRecord(rdr::InStream& in, const plat::Uuid& expected);
// "saveThumb": an s32 length of 0 to 1 MiB and that many bytes (secure).
void readSavedThumb(rdr::InStream& in, plat::MBuf& thumb);

// A record's "LogLevel" browsed property as the level its process forwards
// up to; -1 (the log source's own level) when it has none or no number.
int32_t childLogLevel(const vwr::ServerRec& record);

}  // namespace entVwr
