#include "chat/ChatWindowImpl.h"

#include <vector>

#include "io/Io.h"
#include "os/LaunchProcess.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/LogSrc.h"
#include "plat/String.h"
#include "plat/Utf8.h"
#include "plat/XmlConfig/XmlConfig.h"
#include "qvutil/ConfigStore.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "score/Mode.h"
#include "score/ServerProgram.h"

namespace chat {

namespace {

plat::LogSrc vlog("ChatWindow");

// A short string cut at a character boundary: the page gets whole
// characters only.
void writeShort(rdr::OutStream& out, const std::string& text) {
  size_t n = std::min<size_t>(text.size(), 255);
  while (n > 0 && n < text.size() && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) n--;
  out.writeU8(static_cast<uint8_t>(n));
  out.writeBytes(text.data(), static_cast<int32_t>(n));
}

void writeLong(rdr::OutStream& out, const std::string& text) {
  out.writeU32(static_cast<uint32_t>(text.size()));
  out.writeBytes(text.data(), static_cast<int32_t>(text.size()));
}

void writeColour(rdr::OutStream& out, const Colour& c) {
  out.writeU8(static_cast<uint8_t>(c.red));
  out.writeU8(static_cast<uint8_t>(c.green));
  out.writeU8(static_cast<uint8_t>(c.blue));
}

std::string shortString(rdr::InStream& in) {
  const uint8_t n = in.readU8();
  std::string text(n, '\0');
  if (n) in.copyBytes(text.data(), n);
  return text;
}

std::string validText(const plat::String& text) {
  const plat::String valid = plat::toValidUtf8(text.c_str());
  return valid.get() ? valid.get() : "";
}

}  // namespace

ChatWindowImpl::ChatWindowImpl(CChatInterface* owner)
    : owner_(owner), ipc_(this, "ChatIpc", false, true) {
  setChannel(&ipc_);
  for (const char* name : {"localMsg", "running", "focus", "options"}) ipc_.addReader(name, this);
  // Two configuration documents in one message.
  ipc_.allowMsgSize(2 * (kMaxDocument + 4) + 64);
}

ChatWindowImpl::~ChatWindowImpl() {
  ipc_.setCallback(nullptr);
  ipc_.removeReader(this);
  setChannel(nullptr);
  ipc_.reset(false);
}

std::string ChatWindowImpl::findProgram() {
  const plat::String path = score::findExecutable(kProgram, true);
  return path.get() ? path.get() : "";
}

void ChatWindowImpl::show() {
  if (!ipc_.isConnected()) launch();
  if (!ipc_.isConnected()) return;
  ipc_.writeMsg("bringToTop");
  endMsg();
}

void ChatWindowImpl::launch() {
  try {
    io::IoHandle io;
    if (launcher_) {
      io = io::IoHandle(launcher_());
    } else {
      const std::string program = findProgram();
      if (program.empty())
        throw plat::ExceptionFmt("%s not found beside this program or in %s", kProgram,
                                 score::serverInstallDir());
      os::LaunchProcess::Params params;
      params.addArg(program.c_str());
      params.addArg(score::currentModeName());
      params.childFds = {0, 1};
      os::LaunchProcess child(params);
      io = child.launchWithSocketPair(params.childFds);
      // The window lives on its own; the reaper collects it when it ends.
      child.setDetachLevel(1);
    }
    if (!io) throw plat::Exception("no connection to the chat window");
    running_ = false;
    ipc_.ioAccept(io.release());
    const plat::String options =
        plat::XmlConfig::toXml(*plat::Configuration::global(), false, false, nullptr);
    rdr::OutStream& out = ipc_.writeMsg("options");
    writeLong(out, options.get() ? options.get() : "");
    endMsg();
  } catch (plat::Exception& e) {
    vlog.error("Failed to launch chat: %s", e.msg());
  }
}

void ChatWindowImpl::endMsg() { ipc_.endMsg(batch_ == 0); }

void ChatWindowImpl::giveColour(const std::string& key) { setColour(key, colours_.give(key)); }

void ChatWindowImpl::takeColour(const std::string& key) {
  colours_.take(key);
  setColour(key, ChatColours::kUncoloured);
}

void ChatWindowImpl::setColour(const std::string& key, const Colour& colour) {
  if (!showing()) return;
  rdr::OutStream& out = ipc_.writeMsg("setColour");
  writeShort(out, key);
  writeColour(out, colour);
  endMsg();
}

// Nothing to show until the window says it runs: it gets the whole history
// then, and what came before would show twice.
void ChatWindowImpl::addTime(const std::string& text, const Colour& colour) {
  if (!showing()) return;
  rdr::OutStream& out = ipc_.writeMsg("addTime");
  writeShort(out, text);
  writeColour(out, colour);
  endMsg();
}

void ChatWindowImpl::addMessage(const std::string& key, const std::string& name,
                                const std::string& text, const Colour& colour) {
  if (!showing()) return;
  rdr::OutStream& out = ipc_.writeMsg("addMessage");
  writeShort(out, key);
  writeShort(out, name);
  writeLong(out, text);
  writeColour(out, colour);
  endMsg();
}

void ChatWindowImpl::beginBatch() { batch_++; }

void ChatWindowImpl::endBatch() {
  if (batch_ > 0) batch_--;
  if (ipc_.isConnected()) ipc_.out().flush();
}

void ChatWindowImpl::msgIpcShutdown(io::MsgIpc*) {
  running_ = false;
  vlog.debug("The chat window has ended");
  if (owner_) owner_->chatRunning(false);
}

bool ChatWindowImpl::readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) {
  try {
    readOne(name, in);
  } catch (rdr::StringTooLongException& e) {
    // The rest of the message is skipped; the channel goes on.
    vlog.error("%s refused: %s", name, e.msg());
  }
  return true;
}

void ChatWindowImpl::readOne(const char* name, rdr::InStream& in) {
  const std::string msg = name;
  if (msg == "localMsg") {
    const std::string user = shortString(in);
    const std::string text = validText(in.readString(kMaxText));
    if (owner_) owner_->localMessage(validText(plat::String(user.c_str())), text);
  } else if (msg == "running") {
    running_ = true;
    if (owner_) owner_->chatRunning(true);
    beginBatch();
    if (history_) history_->replay(*this, colours_);
    if (ipc_.isConnected()) {
      ipc_.writeMsg("historyLoaded");
      endMsg();
    }
    endBatch();
  } else if (msg == "focus") {
    const bool focused = in.readU8() != 0;
    if (owner_) owner_->chatFocus(focused);
  } else if (msg == "options") {
    const plat::String newDocument = in.readString(kMaxDocument);
    const plat::String oldDocument = in.readString(kMaxDocument);
    applyOptions(newDocument.c_str(), oldDocument.c_str());
  }
}

void ChatWindowImpl::applyOptions(const char* newDocument, const char* oldDocument) {
  try {
    plat::Configuration edited("new");
    plat::Configuration before("old");
    plat::XmlConfig::fromXml(edited, newDocument, nullptr);
    plat::XmlConfig::fromXml(before, oldDocument, nullptr);
    const plat::String changed = edited.diffNames(before);
    plat::Configuration* global = plat::Configuration::global();
    global->applyChanged(edited, before);
    vlog.info("Chat options changed: %s", changed.get() ? changed.get() : "");
    qvutil::ConfigStoreFile* store = qvutil::ConfigStoreFile::instance();
    if (!store || !changed.get() || !*changed.get()) return;
    std::string names = changed.get();
    size_t start = 0;
    while (start <= names.size()) {
      const size_t comma = names.find(',', start);
      const std::string one =
          names.substr(start, comma == std::string::npos ? comma : comma - start);
      if (plat::ConfigParameter* p = global->find(one.c_str())) store->saveParam(p);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } catch (plat::Exception& e) {
    vlog.error("Chat options not applied: %s", e.msg());
  }
}

}  // namespace chat
