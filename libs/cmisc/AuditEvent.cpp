/*
 * Builds audit events and hands them to the handlers registered for their source. An event carries
 * a type, named fields, a local and a peer text, and a set of destinations. The registry is one
 * map for the whole process, shared by setHandler(), send() and the handler's destructor. send()
 * passes on the event as it is; isFor() lets a handler ask about a destination.
 */
#include "cmisc/AuditEvent.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cmisc/CmiscStrings.h"
#include "loc/Localize.h"

namespace cmisc {

namespace {

RegisterMessages gRegister;

using HandlerList = std::vector<AuditHandler*>;

std::map<AuditEvent::Source, HandlerList>& registry() {
  static std::map<AuditEvent::Source, HandlerList> r;
  return r;
}

plat::String textOr(const char* text) { return plat::String(text ? text : ""); }

}  // namespace

AuditHandler::~AuditHandler() {
  // A handler that goes away is never called again, whichever source.
  for (auto& [source, list] : registry())
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

AuditEvent::AuditEvent(const char* type, const char* destination, const Fields& fields)
    : type_(textOr(type)), fields_(fields), localText_(""), peerText_("") {
  // A null destination leaves the set empty, and isFor() is then false for every name.
  if (destination) destinations_.insert(plat::String(destination));
}

AuditEvent::AuditEvent(const char* type, const Fields& fields, const char* localText,
                       const char* peerText, const plat::StringSet& destinations)
    : type_(textOr(type)),
      fields_(fields),
      localText_(textOr(localText)),
      peerText_(textOr(peerText)),
      destinations_(destinations) {}

AuditEvent AuditEvent::fromMessages(const char* type, const char* localId, const char* peerId,
                                    const Fields& fields, const char* peerLanguage) {
  // The two texts may differ in language: the local one comes from LOC_TEXT, the peer's from the
  // table for peerLanguage.
  const char* local = localId ? LOC_TEXT(localId) : "";
  const char* peer = peerId ? AuditEvent::peerText(peerId, peerLanguage) : "";
  return AuditEvent(type, fields, local, peer, plat::StringSet());
}

const char* AuditEvent::field(const char* key) const {
  auto it = fields_.find(plat::String(key));
  // Null means the key is absent. The pointer belongs to the event's own field, so it must not be
  // kept across a setField() of that key.
  return it == fields_.end() ? nullptr : it->second.get();
}

bool AuditEvent::isFor(const char* destination) const {
  return destinations_.count(plat::String(destination)) != 0;
}

void AuditEvent::setField(const char* key, const char* value) {
  fields_[plat::String(key)] = textOr(value);
}

void AuditEvent::addDestination(const char* destination) {
  destinations_.insert(plat::String(destination));
}

void AuditEvent::setHandler(AuditHandler* handler, Source source, bool add) {
  // This creates the entry when the source is new; the last line drops it again if it ends up
  // empty, as when removing a handler that was never added.
  HandlerList& list = registry()[source];
  auto it = std::find(list.begin(), list.end(), handler);
  // Adding a handler twice keeps one entry, so it gets each event once.
  if (add && it == list.end()) list.push_back(handler);
  if (!add && it != list.end()) list.erase(it);
  if (list.empty()) registry().erase(source);
}

void AuditEvent::send(const AuditEvent& event, Source source) {
  auto found = registry().find(source);
  if (found == registry().end()) return;
  // Handlers may register or leave while they are called.
  HandlerList snapshot = found->second;
  for (AuditHandler* h : snapshot) {
    auto now = registry().find(source);
    if (now == registry().end()) return;
    // With A and B registered, if A removes B during its call, B is skipped, as it may already be
    // destroyed. A handler added meanwhile is not in the snapshot and waits for the next event.
    if (std::find(now->second.begin(), now->second.end(), h) == now->second.end()) continue;
    h->handleAuditEvent(event);
  }
}

size_t AuditEvent::handlerCount(Source source) {
  auto it = registry().find(source);
  return it == registry().end() ? 0 : it->second.size();
}

plat::String AuditEvent::peerName(const char* peerRecord) {
  // A record with nothing before the slash has no name either. "Ann/x" gives "Ann", and a record
  // without a slash is taken whole.
  if (!peerRecord || !*peerRecord || *peerRecord == '/') return plat::String("unknown");
  const char* slash = std::strchr(peerRecord, '/');
  return slash ? plat::String(peerRecord, int(slash - peerRecord)) : plat::String(peerRecord);
}

const char* AuditEvent::peerText(const char* id, const char* language) {
  if (!language || !*language) language = "en_US";
  loc::Localize& l = loc::Localize::instance();
  // For "de_AT" the tables tried are "de_AT", "de" and "en". If none has the text, the id itself
  // is returned, so the result is null only for a null id.
  if (const char* t = l.tableText(language, id)) return t;
  const char* cut = std::strchr(language, '_');
  if (cut) {
    plat::String lang(language, int(cut - language));
    if (const char* t = l.tableText(lang.get(), id)) return t;
  }
  if (const char* t = l.tableText("en", id)) return t;
  return id;
}

}  // namespace cmisc
