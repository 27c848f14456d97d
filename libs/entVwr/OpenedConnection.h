#pragma once

#include "plat/Exception.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"
#include "vwr/ServerRec.h"

namespace plat {
class Configuration;
}

namespace entVwr {

// The application's links: "tolmar://HOST[:PORT][/][?NAME=VALUE&...]", the
// port a TCP port, each NAME a connection parameter.
constexpr const char* kUrlScheme = "tolmar";
// Connection files: one server record in its text form, named "*.tolmar".
constexpr const char* kConnectionFileMimeType = "application/x-tolmar";
constexpr const char* kConnectionFileSuffix = ".tolmar";

// Files and links come from outside: both are checked before a session
// uses them, and a failed check throws plat::Exception saying why.
//  - the host must be a valid endpoint text (host, host:display, host::port
//    or a bracketed IPv6 address) of printable characters;
//  - a field or link entry that names a connection parameter must hold a
//    value that parameter takes.
// A link also may not name anything but connection parameters, and the
// ones that would weaken security (linkMayNotSet) are dropped with a
// warning: a link is often someone else's.

// A file or link handed over by the desktop that failed its checks (or could
// not be read): the message says why. Type name "OpenedItemRefused".
class OpenedItemRefused : public plat::Exception {
 public:
  explicit OpenedItemRefused(const char* why);
  ~OpenedItemRefused() override;
};

// Fields that readConnectionFile sets on its record (a file's own are
// dropped): kOpenedFileField, always (the prompts about the server's
// identity then name its host, not the file's name for it), and
// kIgnoredInFileField, the settings dropped, as "Name, Name", when there
// were any (the session window tells the user once).
constexpr const char* kOpenedFileField = "OpenedFile";
constexpr const char* kIgnoredInFileField = "IgnoredInFile";

// Reads and checks a connection file (at most the record store's size).
plat::SharedPtr<vwr::ServerRec> readConnectionFile(const char* path,
                                                   const plat::Configuration& connParams);
// Makes and checks a record from a link.
plat::SharedPtr<vwr::ServerRec> recordFromUrl(const char* url,
                                              const plat::Configuration& connParams);
// Checks a server text from outside (a file, a link, a later launch) as a
// record's Host; plat::Exception "<from> names ..." says what is wrong.
void checkHost(const char* host, const char* from);
// The record a link's "signInAndConnect" connects: the checked server as its
// Host alone, never saved ("NoPersist").
plat::SharedPtr<vwr::ServerRec> linkRecord(const char* server, const char* from);
// The address book's copy of a record opened from outside (a connection
// file, a link) for a connection: an identifier of its own (a file's may be
// a saved record's) and never saved ("NoPersist").
plat::SharedPtr<vwr::ServerRec> unsavedCopy(const vwr::ServerRec& opened);

// Whether a link may not set the parameter to the value: identity checks
// ("VerifyId", "IdHash"), the unencrypted-connection warning
// ("WarnUnencrypted"), the protocol version ("ProtocolVersion", which can
// bring back older, weaker security types), encryption other than
// "AlwaysOn" or "AlwaysMaximum", and expert parameters (names beginning "_").
bool linkMayNotSet(const char* name, const char* value);

}  // namespace entVwr
