#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "score/StatusDb.h"

namespace score {

bool isValidSeverity(uint32_t severity);
bool isValidRecovery(uint32_t recovery);

// One status event of the local server, built from a top-level entry of the
// "Event" database: the entry's name is the id, its order the severity.
struct StatusEvent {
  enum Severity : uint32_t { kInfo = 0, kWarning = 1, kError = 2 };
  enum Recovery : uint32_t {
    kNoRecovery = 0,
    kResolver = 1,
    kResolverAsk = 2,
    kForceFlags = 3,
    kWebPage = 4,
    kCheckUpdates = 5,
  };

  StatusEvent() = default;
  // Throws plat::Exception when the entry breaks the limits (a peer's entry
  // with a bad severity or recovery, or a resolving recovery without resolver).
  explicit StatusEvent(const StatusDb::Entry& entry);

  // Recovery 1 and 2 need a resolver; 3 forces the flags of its kind.
  void setRecovery(uint32_t recovery, const char* resolver, uint32_t flags);
  const char* severityName() const { return severityName(severity); }
  static const char* severityName(uint32_t severity);

  std::string id;
  std::optional<std::string> title, description, solution;
  uint32_t severity = kInfo;
  uint32_t recovery = kNoRecovery;
  std::optional<std::string> resolver;
  uint32_t recFlags = 0;
};

// The status database "Event" with the registry of the resolvers that fix
// events of their name.
class StatusEventDb : public StatusDb {
 public:
  class Resolver {
   public:
    // Registers under the name, replacing an earlier resolver of that name.
    Resolver(StatusEventDb* db, const char* name);
    virtual ~Resolver();
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;

    virtual void resolve(const char* id) = 0;
    const std::string& name() const { return name_; }

   private:
    std::string name_;
    StatusEventDb* db_;
  };

  explicit StatusEventDb(io::MsgIpc* channel);

  // Events whose entry breaks the limits are left out (a peer's entry never
  // ends the process).
  std::optional<StatusEvent> getEvent(const char* id);
  std::vector<StatusEvent> getEvents();
  // The highest severity among the events, and how many have it; 0 and 0 when none.
  uint32_t worstSeverity(uint32_t* count);
  void resolve(const StatusEvent& event);
  bool hasResolver(const char* name) const;
  // Publishes the event in place of any earlier one of its id.
  void publishEvent(Owner* owner, const StatusEvent& event);

 private:
  friend class Resolver;
  std::map<std::string, Resolver*> resolvers_;
};

}  // namespace score
