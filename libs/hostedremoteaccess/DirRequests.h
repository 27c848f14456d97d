#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hostedremoteaccess/CapsRequest.h"
#include "hostedremoteaccess/EntrySlice.h"
#include "hostedremoteaccess/ServerEntry.h"
#include "hostedremoteaccess/TeamInfo.h"
#include "plat/String.h"
#include "plat/Uuid.h"

namespace os {
class PersistentStore;
}
namespace plat {
class BoolParameter;
class LogSrc;
}  // namespace plat

// The directory and presence reads of a signed-in account. Each request
// sends at construction and reports exactly once to its owner; deleting it
// earlier cancels it without a callback.
namespace hostedremoteaccess {

// The capability client's index of each service.
constexpr uint32_t kDirectoryService = 1;
constexpr uint32_t kPresenceService = 3;

// _FakePassjoin: a session code is treated as a server id.
plat::BoolParameter& fakePassjoinParam();

// Text as one path segment: everything but letters, digits and "*-._" is
// percent-encoded, and "." and ".." lose their meaning as well.
std::string pathSegment(const char* text);

struct Presence {
  // 100 ns ticks since 1601; 0 when not given.
  int64_t lastSeen = 0;
  uint8_t online = 0;
};

// The common part: JSON faults of the answer become "JSON", failures are
// logged with the class's line and reported once.
class DirOp : public CapsOp {
 public:
  // failure names the operation in the log line of a failure.
  DirOp(CapsClient& client, CapsCredProvider* credPdr, plat::LogSrc& log, const char* failure);
  ~DirOp() override;

  void requestFailed(CapsCall* call, const hosted::HostedException& error) override;

 protected:
  void handleJson(CapsCall* call, const plat::JsonObject& object) override;
  // Reads the answer; what it throws before calling the owner is a failure.
  virtual void readAnswer(CapsCall* call, plat::JsonObject& object) = 0;
  virtual void failed(CapsCall* call, const hosted::HostedException& error) = 0;
  // The answer's clock offset (local minus server time, in ticks).
  static int64_t clockOffsetOf(CapsCall* call);

  plat::LogSrc& log_;
  const char* failure_;
  // Set before the owner is told, so nothing reports twice.
  bool reported_ = false;
};

class DirListTeams : public DirOp {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual void listTeamsResult(std::vector<TeamInfo>& teams,
                                 const hosted::HostedException* error) = 0;
  };
  DirListTeams(CapsClient& client, CapsCredProvider* credPdr, Callback* owner, const char* role,
               bool includeRestricted);
  ~DirListTeams() override;

 private:
  void readAnswer(CapsCall* call, plat::JsonObject& object) override;
  void failed(CapsCall* call, const hosted::HostedException& error) override;
  Callback* owner_;
};

class DirListGroups : public DirOp {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual void listGroupsResult(std::vector<TeamGroup>& groups,
                                  const hosted::HostedException* error) = 0;
  };
  DirListGroups(CapsClient& client, CapsCredProvider* credPdr, Callback* owner, const char* teamId);
  ~DirListGroups() override;

 private:
  void readAnswer(CapsCall* call, plat::JsonObject& object) override;
  void failed(CapsCall* call, const hosted::HostedException& error) override;
  Callback* owner_;
};

class DirGetEntries : public DirOp {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual void entriesNotModified() = 0;
    // One page in answer order (entries without a valid entry id are left
    // out), with no ranges and not complete. nextFrom and etag are null when
    // the answer has none.
    virtual void entriesResult(EntrySlice& page, const char* nextFrom, const char* etag) = 0;
    virtual void entriesFailed(const hosted::HostedException& error) = 0;
  };
  DirGetEntries(CapsClient& client, CapsCredProvider* credPdr, Callback* owner, const char* teamId,
                const char* from, const char* tag);
  ~DirGetEntries() override;

  bool isSuccessStatus(CapsCall* call, int32_t status) override;

 private:
  void handleBody(CapsCall* call, const plat::MBuf& body, const char* contentType) override;
  void readAnswer(CapsCall* call, plat::JsonObject& object) override;
  void failed(CapsCall* call, const hosted::HostedException& error) override;
  Callback* owner_;
  bool tagSent_;
};

class DirGetPresence : public DirOp {
 public:
  using PresenceMap = std::map<std::string, Presence>;
  class Callback {
   public:
    virtual ~Callback();
    virtual void presenceResult(PresenceMap& presence, const char* nextPage,
                                const hosted::HostedException* error) = 0;
  };
  DirGetPresence(CapsClient& client, CapsCredProvider* credPdr, Callback* owner, const char* teamId,
                 const char* page);
  ~DirGetPresence() override;

 private:
  void readAnswer(CapsCall* call, plat::JsonObject& object) override;
  void failed(CapsCall* call, const hosted::HostedException& error) override;
  Callback* owner_;
};

class DirGetActiveConnections : public DirOp {
 public:
  using CountMap = std::map<std::string, int32_t>;
  class Callback {
   public:
    virtual ~Callback();
    virtual void activeConnectionsResult(CountMap& counts, uint32_t total,
                                         const hosted::HostedException* error) = 0;
  };
  DirGetActiveConnections(CapsClient& client, CapsCredProvider* credPdr, Callback* owner,
                          const char* teamId);
  ~DirGetActiveConnections() override;

 private:
  void readAnswer(CapsCall* call, plat::JsonObject& object) override;
  void failed(CapsCall* call, const hosted::HostedException& error) override;
  Callback* owner_;
};

class DirReadEntry : public DirOp {
 public:
  class Callback {
   public:
    virtual ~Callback();
    // entry is null when the answer held no valid entry or on error.
    virtual void readEntryResult(const ServerEntryPtr& entry,
                                 const hosted::HostedException* error) = 0;
  };
  DirReadEntry(CapsClient& client, CapsCredProvider* credPdr, Callback* owner,
               const plat::Uuid& entryId);
  ~DirReadEntry() override;

 private:
  void readAnswer(CapsCall* call, plat::JsonObject& object) override;
  void failed(CapsCall* call, const hosted::HostedException& error) override;
  Callback* owner_;
};

class DirSvrConn : public DirOp {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual void serverConnResult(const SvrConnInfo& info) = 0;
    // "DIRNoServer", "DIRLoginRequired" or the request's own error.
    virtual void serverConnFailed(const hosted::HostedException& error) = 0;
  };
  DirSvrConn(CapsClient& client, CapsCredProvider* credPdr, Callback* owner, const char* serverId,
             bool close);
  ~DirSvrConn() override;

 private:
  void readAnswer(CapsCall* call, plat::JsonObject& object) override;
  void failed(CapsCall* call, const hosted::HostedException& error) override;
  Callback* owner_;
};

class DirPassjoin : public DirOp {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual void passjoinResult(const SvrConnInfo& info) = 0;
    virtual void passjoinFailed(const hosted::HostedException& error) = 0;
  };
  DirPassjoin(CapsClient& client, CapsCredProvider* credPdr, Callback* owner,
              const char* sessionCode);
  ~DirPassjoin() override;

 private:
  void readAnswer(CapsCall* call, plat::JsonObject& object) override;
  void failed(CapsCall* call, const hosted::HostedException& error) override;
  Callback* owner_;
  bool fake_;
};

// The device's stable id under key in store: read back when stored, else
// made and stored. All zero without a store. Never throws.
plat::Uuid getDeviceId(os::PersistentStore* store, const char* key);
// The preference store the device id lives in, shared by the product's
// applications: one file per key in the folder above the application's own.
os::PersistentStore* deviceIdStore();

}  // namespace hostedremoteaccess
