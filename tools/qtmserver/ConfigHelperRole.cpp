// "-configHelper": the server's configuration over the launch pipe.
// Script keys (role "configHelper"):
//   fixture=<path>          the document "dumpXML" answers (else an empty one)
//   dumpXML=answer|echo|stall|drop|malformed|oversize
//                           echo: the last "setXML" document of this process
//   setXML=, saveSetting=, persistentStore=answer|stall|drop
//   pref.<key>=<value>      the preference store's starting contents
// Records: "configHelper <message> <detail>", with each "setXML" document
// saved to a file whose name is the detail.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "Roles.h"
#include "io/MsgIpc.h"
#include "os/PersistentStore.h"
#include "os/PersistentStoreIpc.h"
#include "plat/Exception.h"
#include "rdr/FramedOutStream.h"
#include "rdr/InStream.h"

namespace qtmserverdouble {

namespace {

constexpr const char* kRole = "configHelper";
constexpr uint32_t kMaxReceived = 64 * 1024 * 1024;
constexpr const char* kEmptyDocument = "<?xml version=\"1.0\"?>\n<config>\n</config>\n";

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A u8 length and the bytes, as the client writes its short strings.
std::string readShort(rdr::InStream& in) {
  const uint8_t n = in.readU8();
  std::string text(n, '\0');
  if (n) in.copyBytes(text.data(), n);
  return text;
}

std::string readLong(rdr::InStream& in) {
  const uint32_t n = in.readU32();
  if (n > kMaxReceived) throw plat::Exception("document too large for the double");
  std::string text(n, '\0');
  if (n) in.copyBytes(text.data(), static_cast<int32_t>(n));
  return text;
}

// Waits, answering nothing, until the client ends the pipe.
[[noreturn]] void stall(io::MsgIpc* channel) {
  try {
    for (;;) channel->io()->in().skip(1);
  } catch (plat::Exception&) {
  }
  ::_exit(0);
}

// Stalls or drops the pipe when the script says so for the message.
void proceed(const Double& d, io::MsgIpc* channel, const char* message) {
  const std::string action = d.action(kRole, message);
  if (action == "stall") stall(channel);
  if (action == "drop") ::_exit(0);
}

class Store : public os::PersistentStore {
 public:
  Store(Double& d, io::MsgIpc* channel) : d_(d), channel_(channel) {
    for (const auto& [key, value] : d.withPrefix(kRole, "pref.")) values_[key] = value;
  }
  bool load(const char* key, plat::MBuf& data) override {
    note("load", key);
    auto it = values_.find(key);
    if (it == values_.end()) return false;
    data.assign(static_cast<int32_t>(it->second.size()),
                reinterpret_cast<const uint8_t*>(it->second.data()));
    return true;
  }
  void save(const char* key, const plat::MBuf& data) override {
    note("save", key);
    values_[key] = std::string(reinterpret_cast<const char*>(data.data()), data.size());
  }
  void remove(const char* key) override {
    note("remove", key ? key : "");
    if (key) values_.erase(key);
  }

 private:
  void note(const char* op, const char* key) {
    d_.record({kRole, "persistentStore", op, key});
    proceed(d_, channel_, "persistentStore");
  }
  Double& d_;
  io::MsgIpc* channel_;
  std::map<std::string, std::string> values_;
};

class Helper : public io::MsgIpc::Reader {
 public:
  Helper(Double& d, io::MsgIpc* channel) : d_(d), channel_(channel) {
    setChannel(channel);
    for (const char* name : {"dumpXML", "setXML", "saveSetting"}) channel->addReader(name, this);
    // Whatever else arrives is recorded and answered as unknown.
    channel->addReader(nullptr, this);
  }
  ~Helper() override {
    if (channel_) channel_->removeReader(this);
  }

  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override {
    if (!std::strcmp(name, "dumpXML")) {
      d_.record({kRole, name, readShort(in)});
      proceed(d_, channel, name);
      answerDump(channel);
    } else if (!std::strcmp(name, "setXML")) {
      lastSet_ = readLong(in);
      d_.record({kRole, name, d_.saveFile("setXML", lastSet_)});
      proceed(d_, channel, name);
      channel->writeMsg("setXMLResp");
      channel->endMsg(true);
    } else if (!std::strcmp(name, "saveSetting")) {
      d_.record({kRole, name, readShort(in)});
      proceed(d_, channel, name);
      channel->writeMsg("saveSettingResp");
      channel->endMsg(true);
    } else {
      d_.record({kRole, "unknown", name});
      channel->writeMsg(io::MsgIpc::kBadMsg);
      channel->endMsg(true);
    }
    return true;
  }

 private:
  void answerDump(io::MsgIpc* channel) {
    const std::string action = d_.action(kRole, "dumpXML");
    rdr::FramedOutStream& out = channel->writeMsg("dumpXMLResp");
    if (action == "oversize") {
      // One byte above what the client takes.
      const std::string big(0x100001, ' ');
      out.writeU32(static_cast<uint32_t>(big.size()));
      out.writeBytes(big.data(), static_cast<int32_t>(big.size()));
    } else {
      std::string doc;
      if (action == "malformed")
        doc = "<?xml version=\"1.0\"?>\n<config>\n<bool name=\"Broken\"";
      else if (action == "echo" && !lastSet_.empty())
        doc = lastSet_;
      else {
        const std::string fixture = d_.get(kRole, "fixture", "");
        doc = fixture.empty() ? kEmptyDocument : readWhole(fixture);
      }
      out.writeU32(static_cast<uint32_t>(doc.size()));
      out.writeBytes(doc.data(), static_cast<int32_t>(doc.size()));
    }
    channel->endMsg(true);
  }

  Double& d_;
  io::MsgIpc* channel_;
  std::string lastSet_;
};

}  // namespace

int runConfigHelper(Double& d, os::ArgCursor& args) {
  try {
    os::LaunchedProcessPipe::Options options;
    io::IoHandle io = os::LaunchedProcessPipe::connect(options, args, 0);
    io::MsgIpc channel(nullptr, "configHelper", true);
    channel.ioAccept(io.release());
    Helper helper(d, &channel);
    Store store(d, &channel);
    os::PersistentStoreIpcServer storeServer(&channel, &store);
    channel.readUntilEnd();
    d.record({kRole, "end"});
    return 0;
  } catch (plat::Exception& e) {
    d.record({kRole, "error", e.msg()});
    return 1;
  }
}

}  // namespace qtmserverdouble
