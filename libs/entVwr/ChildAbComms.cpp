#include "entVwr/ChildAbComms.h"

#include "io/MsgIpc.h"
#include "plat/BinToHex.h"
#include "plat/Exception.h"
#include "plat/HexToBin.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace entVwr {

namespace {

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
  auto record = std::make_unique<vwr::ServerRec>();
  for (const char* key : kBrowsedKeys) {
    auto it = fields.find(plat::String(key));
    if (it == fields.end()) continue;
    record->props[plat::String(key)] = it->second;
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

void writeSave(io::MsgIpc& channel, const vwr::ServerRec& record, bool withPassword) {
  std::string text = recordText(record, false, withPassword);
  writeText(channel, "save", text);
  plat::secureZero(text.data(), text.size());
}

}  // namespace entVwr
