#pragma once

#include <map>

#include "plat/String.h"

namespace cmisc {

class AuditEvent;

// Receives the audit events of the sources it is registered for.
class AuditHandler {
 public:
  virtual ~AuditHandler();
  virtual void handleAuditEvent(const AuditEvent& event) = 0;
};

// Something worth an audit record: a type name, fields (by key, in key
// order), the message in the local language and in the peer's, and the
// destinations meant to keep it ("sessionlog", "chat2", ...).
//
// Handlers register per source: any stable address that stands for where
// events come from (a viewer session registers with itself), so that one
// session's events never reach another session's handlers. Delivery runs
// on the caller's thread, in registration order; a handler removed while an
// event is delivered is not called for it any more.
class AuditEvent {
 public:
  using Fields = std::map<plat::String, plat::String>;
  using Source = const void*;

  AuditEvent(const char* type, const char* destination, const Fields& fields);
  AuditEvent(const char* type, const Fields& fields, const char* localText, const char* peerText,
             const plat::StringSet& destinations);

  // An event whose texts are translations of message identifiers: the local
  // one in the current language, the peer's in its language (see peerText).
  static AuditEvent fromMessages(const char* type, const char* localId, const char* peerId,
                                 const Fields& fields, const char* peerLanguage);

  const char* type() const { return type_.c_str(); }
  const Fields& fields() const { return fields_; }
  const char* field(const char* key) const;
  const char* localText() const { return localText_.c_str(); }
  const char* peerText() const { return peerText_.c_str(); }
  const plat::StringSet& destinations() const { return destinations_; }
  bool isFor(const char* destination) const;

  void setField(const char* key, const char* value);
  void addDestination(const char* destination);

  // Adds (once) or removes the handler for the source.
  static void setHandler(AuditHandler* handler, Source source, bool add);
  // Delivers the event to the source's handlers in registration order.
  static void send(const AuditEvent& event, Source source);
  static size_t handlerCount(Source source);

  // The peer's part of a peer record "name/more": the text before the
  // first "/"; "unknown" when there is none.
  static plat::String peerName(const char* peerRecord);
  // A message in a language given as a locale ("fr_CA", "de"): that
  // locale's text, else its language's, else English, else the identifier.
  // No language means "en_US".
  static const char* peerText(const char* id, const char* language);

 private:
  plat::String type_;
  Fields fields_;
  plat::String localText_;
  plat::String peerText_;
  plat::StringSet destinations_;
};

}  // namespace cmisc
