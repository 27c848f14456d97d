#pragma once

#include <cstdint>

#include "plat/Exception.h"

namespace hosted {

// A code and its built-in text.
struct HostedCodeText {
  const char* code;
  const char* text;
};

// A code made from a cause that a service replaces with its own.
struct HostedCodeReplacement {
  const char* from;
  const char* to;
};

// The failure of a cloud operation: the kind says which stage failed, the
// code (at most 31 bytes) is what program logic compares, and the proxy code
// is a proxy's failure code when a proxy was the cause.
class HostedException : public plat::Exception {
 public:
  enum Kind : uint32_t {
    NoError = 0,
    Configuration = 1,
    Bootstrap = 2,
    Discovery = 3,
    ConnectionBroker = 4,
    Rendezvous = 5,
    DataRelay = 6,
    PeerToPeer = 7,
    Application = 8,
  };
  static constexpr int kCodeSize = 32;
  static constexpr int kProxyCodeSize = 64;

  // A null code is "GeneralError"; a null text is the code's built-in one.
  HostedException(Kind kind, const char* code, const char* text = nullptr);
  // From a lower layer's failure: HTTP errors map their status, any other
  // failure is "Network" with its message appended.
  HostedException(Kind kind, const plat::Exception& cause, const char* text = nullptr);
  // A copy that takes the kind only when the other has none.
  HostedException(Kind kind, const HostedException& other);
  ~HostedException() override;

  Kind getKind() const { return kind_; }
  const char* getErrorCode() const { return errorCode_; }
  const char* getProxyCode() const { return proxyCode_; }
  // Cut to 63 bytes; null is none.
  void setProxyCode(const char* code);

  // The built-in text of a general code, or null.
  static const char* builtInText(const char* code);
  static const char* kindName(Kind kind);
  // The error code of an HTTP status.
  static void statusCode(int status, char (&code)[kCodeSize]);

  // What a service's subclass adds: its texts, and the codes it replaces.
  struct Table {
    const HostedCodeText* texts;
    int nTexts;
    const HostedCodeReplacement* replacements;
    int nReplacements;
  };

 protected:
  HostedException(Kind kind, const char* code, const char* text, const Table& table);
  HostedException(Kind kind, const plat::Exception& cause, const char* text, const Table& table);

 private:
  void fromCode(Kind kind, const char* code, const char* text, const Table* table);
  void fromCause(Kind kind, const plat::Exception& cause, const char* text, const Table* table);

  Kind kind_;
  char errorCode_[kCodeSize];
  char proxyCode_[kProxyCodeSize];
};

// The directory's codes (raised as HostedException itself), and the tables
// of the account services' and Beckon Assist's own classes.
extern const HostedCodeText kDirectoryCodes[3];
extern const HostedCodeText kCapsCodes[3];
extern const HostedCodeText kCredentialsCodes[14];
extern const HostedCodeText kBeckonCodes[3];

#define HOSTED_EXCEPTION_CLASS(Name)                                         \
  class Name : public HostedException {                                      \
   public:                                                                   \
    explicit Name(const char* code, const char* text = nullptr);             \
    explicit Name(const plat::Exception& cause, const char* text = nullptr); \
    ~Name() override;                                                        \
  };

HOSTED_EXCEPTION_CLASS(HostedIoException)
HOSTED_EXCEPTION_CLASS(HostedIoConnectorException)
HOSTED_EXCEPTION_CLASS(HostedConnectionBrokerException)
HOSTED_EXCEPTION_CLASS(PresencesException)
HOSTED_EXCEPTION_CLASS(HostedRendezvousException)
HOSTED_EXCEPTION_CLASS(HostedTurnException)
HOSTED_EXCEPTION_CLASS(HostedBootstrapException)
HOSTED_EXCEPTION_CLASS(HostedDiscoveryException)

#undef HOSTED_EXCEPTION_CLASS

// The audit service's failures, for the rendezvous or the connection-broker
// side: codes begin "RDV" or "CB" by kind.
class HostedAuditException : public HostedException {
 public:
  // code is "Audit", "AuditUnavailable" or "AuditPayloadSize", without prefix.
  HostedAuditException(Kind kind, const char* code, const char* text = nullptr);
  HostedAuditException(Kind kind, const plat::Exception& cause, const char* text = nullptr);
  ~HostedAuditException() override;
};

}  // namespace hosted
