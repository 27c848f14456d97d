#include "score/StatusEvent.h"

#include <cstdint>
#include <cstdlib>

#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "score/Mode.h"

namespace score {

static plat::LogSrc vlog("StatusEvent");

namespace {

// Decimal text; what is not a number reads as 0.
uint32_t decimal(const char* text) {
  if (!text) return 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || v < INT32_MIN || v > UINT32_MAX) return 0;
  return static_cast<uint32_t>(v);
}

std::optional<std::string> attr(const StatusDb::Entry& entry, const char* key) {
  const char* v = entry.getAttr(key);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace

bool isValidSeverity(uint32_t severity) { return severity <= 2; }
bool isValidRecovery(uint32_t recovery) { return recovery <= 5; }

StatusEvent::StatusEvent(const StatusDb::Entry& entry)
    : id(entry.name()),
      title(attr(entry, "title")),
      description(attr(entry, "description")),
      solution(attr(entry, "solution")),
      severity(entry.order()) {
  if (!isValidSeverity(severity))
    throw plat::ExceptionFmt("Event '%s': bad severity %u", id.c_str(), severity);
  const char* recoveryText = entry.getAttr("recovery");
  if (!recoveryText) return;
  const uint32_t rec = decimal(recoveryText);
  if (!isValidRecovery(rec))
    throw plat::ExceptionFmt("Event '%s': bad recovery %u", id.c_str(), rec);
  const char* name = entry.getAttr("resolver");
  if ((rec == kResolver || rec == kResolverAsk) && (!name || !*name))
    throw plat::ExceptionFmt("Event '%s': recovery %u without resolver", id.c_str(), rec);
  setRecovery(rec, name, decimal(entry.getAttr("recFlags")));
}

void StatusEvent::setRecovery(uint32_t rec, const char* name, uint32_t flags) {
  recovery = rec;
  if (name)
    resolver = name;
  else
    resolver.reset();
  recFlags = flags;
  if (rec == kResolver || rec == kResolverAsk) PLAT_ASSERT(resolver && !resolver->empty());
  if (rec == kForceFlags) {
    recFlags |= 2;
    if (currentMode == kModeService) recFlags |= 1;
  }
}

const char* StatusEvent::severityName(uint32_t severity) {
  switch (severity) {
    case kInfo:
      return "Info";
    case kWarning:
      return "Warning";
    case kError:
      return "Error";
    default:
      return "Invalid";
  }
}

StatusEventDb::Resolver::Resolver(StatusEventDb* db, const char* name) : name_(name), db_(db) {
  db_->resolvers_[name_] = this;
}

StatusEventDb::Resolver::~Resolver() {
  // Only this resolver's own registration: a later one of the name stays.
  auto it = db_->resolvers_.find(name_);
  if (it != db_->resolvers_.end() && it->second == this) db_->resolvers_.erase(it);
}

StatusEventDb::StatusEventDb(io::MsgIpc* channel) : StatusDb("Event", channel) {}

std::optional<StatusEvent> StatusEventDb::getEvent(const char* id) {
  Entry* entry = root()->child(id ? id : "");
  if (!entry) return std::nullopt;
  try {
    return StatusEvent(*entry);
  } catch (plat::Exception& e) {
    vlog.error("%s", e.msg());
    return std::nullopt;
  }
}

std::vector<StatusEvent> StatusEventDb::getEvents() {
  std::vector<StatusEvent> events;
  for (const auto& c : root()->children()) {
    try {
      events.emplace_back(*c);
    } catch (plat::Exception& e) {
      vlog.error("%s", e.msg());
    }
  }
  return events;
}

uint32_t StatusEventDb::worstSeverity(uint32_t* count) {
  uint32_t counts[3] = {0, 0, 0};
  for (const StatusEvent& e : getEvents()) counts[e.severity]++;
  for (uint32_t s = 3; s-- > 0;) {
    if (counts[s]) {
      if (count) *count = counts[s];
      return s;
    }
  }
  if (count) *count = 0;
  return 0;
}

void StatusEventDb::resolve(const StatusEvent& event) {
  if (!event.resolver) return;
  auto it = resolvers_.find(*event.resolver);
  if (it != resolvers_.end()) it->second->resolve(event.id.c_str());
}

bool StatusEventDb::hasResolver(const char* name) const {
  return name && resolvers_.count(name) != 0;
}

void StatusEventDb::publishEvent(Owner* owner, const StatusEvent& event) {
  EntryRef ref = owner->addEntry(event.id.c_str(), event.severity, true);
  ref->setAttr("title", event.title.value_or(""));
  ref->setAttr("description", event.description.value_or(""));
  ref->setAttr("solution", event.solution.value_or(""));
  // Written as signed decimals, as the server writes them.
  ref->setAttr("recovery", std::to_string(static_cast<int32_t>(event.recovery)));
  ref->setAttr("recFlags", std::to_string(static_cast<int32_t>(event.recFlags)));
  if (event.resolver) ref->setAttr("resolver", *event.resolver);
  ref.release();
}

}  // namespace score
