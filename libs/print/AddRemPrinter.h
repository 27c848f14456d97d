#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "io/MsgIpc.h"
#include "plat/String.h"

// The per-connection printer queues of remote printing on the server's
// computer: each queue's device is "qtm:/FORMAT/UID@NAME", which tells the
// back end qtm the page format, the user whose server takes the jobs and
// the name of that server's socket. Adding and removing queues needs root:
// the server program asks the root co-process, or, running as root, talks
// to CUPS itself.
namespace print {

// Status codes of our own; all others are CUPS's last error.
constexpr uint32_t kStatusNotAuthorized = 0x0403;
constexpr uint32_t kStatusInternalError = 0x0500;
constexpr uint32_t kStatusBusy = 0x0507;

// Reads "qtm:/FORMAT/UID@NAME"; each output is optional. The uid is read as
// a signed 32-bit number when it begins with '-', else as unsigned.
bool parseDeviceUri(const char* uri, plat::String* format, int64_t* uid, plat::String* name);
// The device URI of a queue from FORMAT ("ZRLE", "PS" or "PDF") and the
// text UID@NAME; it must read back as exactly those (so that no FORMAT such
// as "PDF/0@x" can name another user). Throws plat::Exception.
plat::String makeDeviceUri(const char* format, const char* uidAtName);

class AddRemPrinter {
 public:
  virtual bool addPrinter(const char* name, const char* description, const char* ppdPath,
                          const char* uidAtName, const char* allowedUsers, const char* format) = 0;
  virtual bool removePrinter(const char* name) = 0;
  virtual bool setAllowedUsers(const char* name, const char* allowedUsers) = 0;
  // Removes queues whose server is gone.
  virtual void tidy() = 0;
  virtual ~AddRemPrinter();

  // The status of the last request.
  uint32_t status() const { return status_; }

 protected:
  friend class RootCoprocessPrinting;
  uint32_t status_ = 0;
};

// CUPS itself, as root. Queues it added are removed when it goes.
class AddRemPrinterDirect : public AddRemPrinter {
 public:
  AddRemPrinterDirect() = default;
  ~AddRemPrinterDirect() override;
  bool addPrinter(const char* name, const char* description, const char* ppdPath,
                  const char* uidAtName, const char* allowedUsers, const char* format) override;
  bool removePrinter(const char* name) override;
  bool setAllowedUsers(const char* name, const char* allowedUsers) override;
  void tidy() override;

  const std::set<std::string>& added() const { return added_; }

 private:
  std::set<std::string> added_;
};

// Through the root co-process's channel (blocking), one request at a time.
class AddRemPrinterIpc : public AddRemPrinter, private io::MsgIpc::Reader {
 public:
  explicit AddRemPrinterIpc(io::MsgIpc* channel);
  ~AddRemPrinterIpc() override;
  bool addPrinter(const char* name, const char* description, const char* ppdPath,
                  const char* uidAtName, const char* allowedUsers, const char* format) override;
  bool removePrinter(const char* name) override;
  bool setAllowedUsers(const char* name, const char* allowedUsers) override;
  void tidy() override;

 private:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  // Sends the request written by `body`, reads its "printerResult".
  template <class Body>
  bool request(const char* name, Body body);

  io::MsgIpc* channel_;
  bool result_ = false;
};

// The process's queue manager: through the co-process when there is one,
// else direct.
AddRemPrinter& getAddRemPrinter();

// The co-process's service: "printerAdd", "printerRem", "printerSetAllowed"
// and "printerTidy", each answered with "printerResult", for queues of the
// launching user only. Whatever the request says, a queue it adds takes
// jobs of the launching user alone, is named "remote-USER-NAME" for the
// NAME the server asked for (USER: the user's name, or the uid where the
// name cannot stand in a queue's name; a NAME already of that form stays)
// and describes itself as "Remote printer of USER: DESCRIPTION". The
// server goes on naming the queue as it asked; every request maps the name
// the same way.
class RootCoprocessPrinting : private io::MsgIpc::Reader {
 public:
  static constexpr const char* kQueuePrefix = "remote-";
  static constexpr const char* kDescriptionPrefix = "Remote printer of ";

  RootCoprocessPrinting(io::MsgIpc* channel, uid_t user);
  ~RootCoprocessPrinting() override;

  AddRemPrinterDirect& direct() { return direct_; }
  // The queue a request's name stands for.
  std::string queueName(const char* requested) const;

 private:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  bool add(rdr::InStream& in);
  // The queue exists and its device names the launching user.
  bool owned(const char* queue);
  // The launching user's account name; empty when there is none.
  std::string userName() const;

  io::MsgIpc* channel_;
  AddRemPrinterDirect direct_;
  uid_t user_;
};

// The PPD file the unprivileged server named, read with the launching
// user's rights (seteuid), as a regular file, without blocking, at most
// 16 MiB, into a root-only temporary file whose path this holds.
class UserPpdCopy {
 public:
  UserPpdCopy(const char* path, uid_t user, gid_t group);
  ~UserPpdCopy();
  UserPpdCopy(const UserPpdCopy&) = delete;
  UserPpdCopy& operator=(const UserPpdCopy&) = delete;
  const char* path() const { return copy_.c_str(); }

 private:
  std::string copy_;
};

}  // namespace print
