#pragma once

#include <cstdint>
#include <string>

#include "plat/SharedPtr.h"
#include "vwr/ServerRec.h"

namespace hostedremoteaccess {
class CloudTokenVault;
}
namespace io {
class MsgIpc;
}
namespace rdr {
class InStream;
}

// The launch pipe between the address book and a connection process: the
// channel "ChildAbComms" on both ends. docs/viewer-application.md has the
// messages and their payloads.
namespace entVwr {

constexpr const char* kChildAbComms = "ChildAbComms";

// The largest message (name and payload) either end takes in whole: the
// address book's cap on a thumbnail (1 MiB) plus room for the name. Both
// ends raise their input buffer to it (io::MsgIpc::allowMsgSize); the buffer
// only grows as a message needs it.
constexpr int32_t kChildMsgSize = (1 << 20) + 1024;

// The connection process waits this long for its first message, and then
// this long for any message it has started to read.
constexpr int32_t kFirstMsgTimeoutMs = 60000;
constexpr int32_t kChildTimeoutMs = 10000;

// The record's text form for "connectToServer": its fields as "key=value"
// lines (escaped as the record's own text form), then the browsed
// properties "BrowsedName", "TeamRoles" and "TeamName" when present, then
// "Password=" and the stored password in lower-case hexadecimal when it has
// one.
std::string connectToServerText(const vwr::ServerRec& record);
// The record back from that text; the three browsed keys become browsed
// properties, "Password" the stored password (throws plat::Exception for
// bad hexadecimal).
plat::SharedPtr<vwr::ServerRec> serverRecFromText(const std::string& text);

// Payloads: a u32 length and the text ("connectToServer", "save").
void writeConnectToServer(io::MsgIpc& channel, const vwr::ServerRec& record);
plat::SharedPtr<vwr::ServerRec> readConnectToServer(rdr::InStream& in);
// "keepsPasswords": one byte, 1 when a password the connection process is
// given to remember would be kept, 0 when its prompts should not offer it.
void writeKeepsPasswords(io::MsgIpc& channel, bool keeps);
// "cloudTokens": the cloud session's tokens that the address book holds
// because the Secret Service refused them (a locked keyring, one without a
// login collection), so that a connection process, which finds them in no
// service either, signs in with them: the account, the session, the session
// token and the refresh token, each a u32 length (at most kMaxCloudText) and
// the text. All four empty: the address book holds none (the service took
// them), and neither should the connection process. Written when the vault
// holds tokens, and with evenNone also when it holds none.
constexpr int32_t kMaxCloudText = 16384;
void writeCloudTokens(io::MsgIpc& channel, const hostedremoteaccess::CloudTokenVault& from,
                      bool evenNone = false);
// Holds what the message carries in the vault, or releases what it holds;
// throws rdr::StringTooLongException for a text too long.
void readCloudTokens(rdr::InStream& in, hostedremoteaccess::CloudTokenVault& into);
// "save": the record's fields in the same form; its stored password only
// when asked (one the user chose to have remembered).
void writeSave(io::MsgIpc& channel, const vwr::ServerRec& record, bool withPassword = false);

}  // namespace entVwr
