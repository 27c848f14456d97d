/*
 * Turns server records, the keep-passwords flag and cloud tokens into channel messages, and record
 * text and token messages back into objects. Both record writers go through recordText, which puts
 * the plain fields first and then the extras; serverRecFromText takes those extras out of the
 * field map again before the rest become plain fields. Each token message carries four texts in a
 * fixed order that writer and reader share. The functions that send a record overwrite their text
 * buffer with zeros after the message is ended.
 */
#include "entVwr/ChildAbComms.h"

#include <cstring>

#include "hostedremoteaccess/CloudTokenVault.h"
#include "io/MsgIpc.h"
#include "plat/BinToHex.h"
#include "plat/Exception.h"
#include "plat/HexToBin.h"
#include "plat/SecureString.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace entVwr {

namespace {

// Read by both directions: recordText writes these properties and serverRecFromText lifts them out
// again. A key written but not listed here would arrive as an ordinary field of the record.
const char* const kBrowsedKeys[] = {"BrowsedName", "TeamRoles", "TeamName"};

std::string textOf(const vwr::Syncable& record) {
  rdr::MemOutStream out;
  record.write(out);
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(out.length()));
}

void writeText(io::MsgIpc& channel, const char* name, const std::string& text) {
  rdr::OutStream& out = channel.writeMsg(name);
  out.writeString(text.data(), static_cast<int32_t>(text.size()));
  channel.endMsg();
}

// The record's fields, then (through a plain record, so that their values
// are escaped like the fields) the chosen browsed properties and the
// stored password.
std::string recordText(const vwr::ServerRec& record, bool browsed, bool password) {
  std::string text = textOf(record);
  vwr::Syncable extra;
  if (browsed)
    for (const char* key : kBrowsedKeys)
      if (const char* value = vwr::getProp(record, key)) extra.setField(key, value);
  // A record without a password gets no "Password" line at all, so the reader leaves the new
  // record's password untouched. The bytes 0x01 0xAB would travel as the four characters "01ab".
  if (password && !record.password().empty()) {
    plat::String hex = plat::binToHex(record.password().size(), record.password().data());
    extra.setField("Password", hex.c_str());
    plat::secureZero(hex.buf(), hex.length());
  }
  text += textOf(extra);
  return text;
}

}  // namespace

std::string connectToServerText(const vwr::ServerRec& record) {
  return recordText(record, true, true);
}

plat::SharedPtr<vwr::ServerRec> serverRecFromText(const std::string& text) {
  vwr::Syncable all;
  rdr::MemInStream in(text.data(), static_cast<int32_t>(text.size()));
  all.read(in);
  vwr::FieldMap fields;
  all.getFields(fields);
  // Held by a unique_ptr until the end, so that the exception for bad password text frees the
  // half-built record.
  auto record = std::make_unique<vwr::ServerRec>();
  for (const char* key : kBrowsedKeys) {
    auto it = fields.find(plat::String(key));
    // A missing key is normal: the text of a "save" carries none of them.
    if (it == fields.end()) continue;
    record->props[plat::String(key)] = it->second;
    // Erased so that setFields below does not store the property a second time as a plain field.
    // The password is erased for the same reason.
    fields.erase(it);
  }
  auto pw = fields.find(plat::String("Password"));
  if (pw != fields.end()) {
    plat::MBuf bytes;
    bytes.setSecure(true);
    if (!pw->second.get() || !plat::hexToBin(pw->second.get(), bytes))
      throw plat::Exception("connectToServer: bad password text");
    record->setPassword(bytes.data(), bytes.size());
    fields.erase(pw);
  }
  record->setFields(fields);
  return plat::SharedPtr<vwr::ServerRec>(record.release());
}

void writeConnectToServer(io::MsgIpc& channel, const vwr::ServerRec& record) {
  std::string text = connectToServerText(record);
  writeText(channel, "connectToServer", text);
  plat::secureZero(text.data(), text.size());
}

plat::SharedPtr<vwr::ServerRec> readConnectToServer(rdr::InStream& in) {
  // The limit comes to 1,049,600 bytes, 1 MiB plus 1024.
  plat::String text = in.readString(kChildMsgSize);
  std::string copy(text.get(), text.length());
  if (text.buf()) plat::secureZero(text.buf(), text.length());
  auto record = serverRecFromText(copy);
  plat::secureZero(copy.data(), copy.size());
  return record;
}

void writeKeepsPasswords(io::MsgIpc& channel, bool keeps) {
  channel.writeMsg("keepsPasswords").writeU8(keeps ? 1 : 0);
  channel.endMsg();
}

void writeCloudTokens(io::MsgIpc& channel, const hostedremoteaccess::CloudTokenVault& from,
                      bool evenNone) {
  plat::String account, session;
  plat::SecureString token, refresh;
  // With evenNone the message still goes out with four empty texts, which makes readCloudTokens
  // release what its vault holds.
  if (!from.heldTokens(account, session, token, refresh) && !evenNone) return;
  rdr::OutStream& out = channel.writeMsg("cloudTokens");
  for (const char* text : {account.c_str(), session.c_str(), token.c_str(), refresh.c_str()}) {
    // strlen needs a real string, so a null text is sent as an empty one.
    const char* t = text ? text : "";
    out.writeString(t, static_cast<int32_t>(std::strlen(t)));
  }
  channel.endMsg();
}

void readCloudTokens(rdr::InStream& in, hostedremoteaccess::CloudTokenVault& into) {
  plat::String texts[4];
  // All four texts are read before the vault is touched, so one that is too long throws and leaves
  // the vault as it was.
  for (plat::String& t : texts) t = in.readString(kMaxCloudText);
  const auto given = [](const plat::String& t) { return t.c_str() && *t.c_str(); };
  // The refresh token is not looked at here: one that arrives alone still leads to a release. When
  // only some texts are given, a missing token is passed to hold as null, not as an empty string.
  if (!given(texts[0]) && !given(texts[1]) && !given(texts[2]))
    into.release();
  else
    into.hold(texts[0].c_str(), texts[1].c_str(), given(texts[2]) ? texts[2].c_str() : nullptr,
              given(texts[3]) ? texts[3].c_str() : nullptr);
  // Has to come after hold, which is given pointers into these buffers.
  for (plat::String& t : texts)
    if (t.buf()) plat::secureZero(t.buf(), t.length());
}

void writeSave(io::MsgIpc& channel, const vwr::ServerRec& record, bool withPassword) {
  // The browsed properties are left out of a save; only connectToServerText asks for them.
  std::string text = recordText(record, false, withPassword);
  writeText(channel, "save", text);
  plat::secureZero(text.data(), text.size());
}

}  // namespace entVwr
