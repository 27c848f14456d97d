/*
 * Turns the server channel's messages into history entries and window commands, and sends the
 * local user's messages and window state back. readMsg hands each message to readOne, which reads
 * its fields and then adds an entry, changes a participant's colour or shows the window. history_
 * is shared with window_ through setHistory. The file is loaded at the first "ChatStart", and
 * saved when the window stops running and when the object is destroyed.
 */
#include "chat/SuiChat.h"

#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"
#include "plat/Utf8.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "score/ShortString.h"

namespace chat {

namespace {

plat::LogSrc vlog("SuiChat");

// The result is built from c_str(), so it ends at the first NUL byte if there is one.
std::string valid(const std::string& text) {
  const plat::String v = plat::toValidUtf8(text.data(), text.data() + text.size());
  return v.c_str();
}

// The history file's path; empty: no file.
std::string logFilePath() {
  const plat::String path = plat::expandEnv(chatLogFileParam().get(), nullptr, false, true);
  return path.c_str();
}

}  // namespace

SuiChat::SuiChat(io::MsgIpc* server, const plat::Clock* clock)
    : server_(server), clock_(clock), window_(this) {
  setChannel(server);
  for (const char* name : {"ChatUi", "ChatStart", "ChatMsg", "ChatConn"})
    server->addReader(name, this);
  // Done in the body because history_ is declared after window_ and is constructed later.
  window_.setHistory(&history_);
}

SuiChat::~SuiChat() {
  saveHistory();
  if (server_) server_->removeReader(this);
  setChannel(nullptr);
}

int64_t SuiChat::now() const { return plat::Clock::wall(clock_); }

// Catches only the over-long string; anything else readOne throws goes on to the channel.
bool SuiChat::readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) {
  try {
    readOne(name, in);
  } catch (rdr::StringTooLongException& e) {
    // The rest of the message is skipped; the channel goes on.
    vlog.error("%s refused: %s", name, e.msg());
  }
  return true;
}

void SuiChat::readOne(const char* name, rdr::InStream& in) {
  const std::string msg = name;
  // Each message is read whole before it acts: an unfinished one comes again.
  if (msg == "ChatUi") {
    in.readU8();  // for an interface sink, which this process has none of
  } else if (msg == "ChatStart") {
    // The flag is cleared before loading, so a failed load is not tried again at the next
    // "ChatStart".
    if (firstStart_) {
      firstStart_ = false;
      loadHistory();
    }
    window_.show();
  } else if (msg == "ChatMsg") {
    const std::string user = score::readShortString(in);
    const std::string endpoint = score::readShortString(in);
    // 1024 bytes pass; 1025 throw here, before addEntry, so nothing is shown or kept.
    const plat::String text = in.readString(kMaxText);
    addEntry(valid(user), valid(endpoint), valid(text.c_str()));
  } else if (msg == "ChatConn") {
    const bool connected = in.readU8() != 0;
    const std::string user = valid(score::readShortString(in));
    const std::string endpoint = valid(score::readShortString(in));
    // Built from the repaired strings, as in addEntry, so that messages find the colour given
    // here.
    const std::string key = ChatColours::key(user, endpoint);
    window_.beginBatch();
    if (connected)
      window_.giveColour(key);
    else
      window_.takeColour(key);
    window_.endBatch();
  }
}

void SuiChat::addEntry(const std::string& user, const std::optional<std::string>& endpoint,
                       const std::string& text) {
  window_.beginBatch();
  const std::string key = ChatColours::key(user, endpoint);
  // A remote party that writes without a "ChatConn" gets its colour here; a local message has no
  // endpoint and gets none.
  if (endpoint && !window_.colours().find(key)) window_.giveColour(key);
  ChatEntry entry{now(), user, endpoint, text};
  // Rendering comes first because push_back moves the entry away.
  history_.render(entry, window_, window_.colours());
  if (keepChatHistoryParam().value()) history_.entries.push_back(std::move(entry));
  window_.endBatch();
}

void SuiChat::loadHistory() {
  const std::string path = logFilePath();
  if (path.empty()) return;
  try {
    if (plat::fileExists(path.c_str())) history_.load(path.c_str(), currentExpiryLimit(), now());
  } catch (plat::Exception& e) {
    vlog.debug("Chat history not loaded: %s", e.msg());
  }
  // Runs after a failed load too, so messages already in memory are still drawn.
  window_.beginBatch();
  history_.replay(window_, window_.colours());
  window_.endBatch();
}

void SuiChat::saveHistory() {
  const std::string path = logFilePath();
  if (path.empty()) return;
  try {
    history_.save(path.c_str(), currentExpiryLimit(), now());
  } catch (plat::Exception& e) {
    vlog.error("Chat history not saved: %s", e.msg());
  }
}

void SuiChat::chatRunning(bool running) {
  // Saved before sending, so the file is written by the time the server hears that the chat has
  // ended.
  if (!running) saveHistory();
  sendByte("ChatRunning", running);
}

void SuiChat::chatFocus(bool focused) { sendByte("ChatFocus", focused); }

void SuiChat::localMessage(const std::string& user, const std::string& text) {
  // Shown and kept before the connection check: without a server the message still appears
  // locally.
  addEntry(user, std::nullopt, text);
  // The server passes it on to the viewers.
  if (!server_ || !server_->isConnected()) return;
  try {
    rdr::OutStream& out = server_->writeMsg("ChatMsg");
    score::writeShortString(out, user);
    score::writeShortString(out, "");
    out.writeU32(static_cast<uint32_t>(text.size()));
    out.writeBytes(text.data(), static_cast<int32_t>(text.size()));
    server_->endMsg(true);
  } catch (plat::Exception& e) {
    vlog.error("Chat message not sent to the server: %s", e.msg());
  }
}

// A state reported while disconnected is dropped, not queued.
void SuiChat::sendByte(const char* name, bool on) {
  if (!server_ || !server_->isConnected()) return;
  try {
    server_->writeMsg(name).writeU8(on ? 1 : 0);
    server_->endMsg(true);
  } catch (plat::Exception& e) {
    vlog.error("%s not sent: %s", name, e.msg());
  }
}

}  // namespace chat
