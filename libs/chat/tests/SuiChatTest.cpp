// The server side's chat between two played peers: the server on the
// channel "server" and the chat window on "ChatIpc", each over a socket pair.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ChatTestSupport.h"
#include "FakeClock.h"
#include "IoTestLoop.h"
#include "MsgIpcTestSupport.h"
#include "ScratchDir.h"
#include "chat/ChatParams.h"
#include "chat/SuiChat.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/XmlConfig/XmlConfig.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace {

using chattest::ParamValue;

// One end of a played peer: every message as "<name> <fields>".
struct Peer : io::MsgIpc::Callback, io::MsgIpc::Reader {
  // Registered without a name, so the peer gets every message and not just chosen ones.
  explicit Peer(const char* name) : ipc(this, name, false) {
    setChannel(&ipc);
    ipc.addReader(nullptr, this);
  }
  // The callback and the reader are taken off before ipc is destroyed, so closing the channel
  // cannot call into a half-destroyed peer.
  ~Peer() override {
    ipc.setCallback(nullptr);
    ipc.removeReader(this);
  }
  void msgIpcShutdown(io::MsgIpc*) override { closed = true; }
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) override {
    std::string line = name;
    const std::string n = name;
    auto s8 = [&] {
      const uint8_t len = in.readU8();
      // An empty field has no bytes to copy, so the copy is skipped.
      std::string t(len, '\0');
      if (len) in.copyBytes(t.data(), len);
      return t;
    };
    auto s32 = [&] {
      const uint32_t len = in.readU32();
      std::string t(len, '\0');
      if (len) in.copyBytes(t.data(), static_cast<int32_t>(len));
      return t;
    };
    auto rgb = [&] {
      chat::Colour c;
      c.red = in.readU8();
      c.green = in.readU8();
      c.blue = in.readU8();
      return chattest::colourText(c);
    };
    if (n == "setColour") {
      // The key is read in a statement of its own: the operands of + may be evaluated in any
      // order, and the fields must be read in the order they were sent. The branches below do the
      // same.
      const std::string key = s8();
      line += " " + key + " " + rgb();
    } else if (n == "addTime") {
      // The time text is read only to reach the colour behind it. The recorded line leaves it out,
      // so tests need not know its wording.
      s8();
      line = "time " + rgb();
    } else if (n == "addMessage") {
      const std::string key = s8();
      const std::string who = s8();
      const std::string text = s32();
      line += " " + key + " '" + who + "' '" + text + "' " + rgb();
    } else if (n == "options") {
      // Kept apart because it is a whole XML document; the recorded line stays the bare name.
      options = s32();
    } else if (n == "ChatRunning" || n == "ChatFocus") {
      line += " " + std::to_string(in.readU8());
    } else if (n == "ChatMsg") {
      const std::string user = s8();
      const std::string endpoint = s8();
      line += " " + user + " '" + endpoint + "' '" + s32() + "'";
    }
    // Recorded only after every field was read, so a message that arrives in pieces and is read
    // again gives one line.
    got.push_back(line);
    return true;
  }
  int count(const std::string& prefix) const {
    int k = 0;
    // Searching from position 0 only makes this a "starts with" test, so "ChatMsg" counts whatever
    // fields follow, while "ChatRunning 1" also fixes the value.
    for (const std::string& l : got) k += l.rfind(prefix, 0) == 0;
    return k;
  }
  std::string joined() const {
    std::string out;
    for (const std::string& l : got) out += l + "\n";
    return out;
  }
  void send(const char* name, const std::string& payload) {
    rdr::OutStream& out = ipc.writeMsg(name);
    out.writeBytes(payload.data(), static_cast<int32_t>(payload.size()));
    ipc.endMsg(true);
  }

  io::MsgIpc ipc;
  std::vector<std::string> got;
  std::string options;
  bool closed = false;
};

using chattest::s32;
using chattest::s8;

struct ServerSide : io::MsgIpc::Callback {
  void msgIpcShutdown(io::MsgIpc*) override {}
};

// The chat object on its server channel, the played server, and a played
// window that each show() starts afresh.
struct Fixture {
  // The order of the members matters: logFile builds its path from dir, and the loop, declared
  // first, is destroyed last, after the channels and peers.
  io::FdSelectManager loop{true};
  plattest::ScratchDir dir;
  plattest::FakeClock clock;
  ParamValue logFile{chat::chatLogFileParam(), (dir / "history.xml").c_str()};
  ServerSide serverSide;
  io::MsgIpc serverChannel{&serverSide, "server", false};
  Peer server{"server"};
  std::unique_ptr<Peer> window;
  std::unique_ptr<chat::SuiChat> chat;
  int launches = 0;

  Fixture() {
    chattest::useEnglish();
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // The two ends of one socket pair: the chat's channel gets one, the played server the other.
    serverChannel.ioAccept(new io::FdIo(fds[0], true));
    server.ipc.ioAccept(new io::FdIo(fds[1], true));
    makeChat();
  }
  ~Fixture() {
    // The chat goes first, while its channel, clock, folder and log file setting still exist,
    // because its destructor saves the history.
    chat.reset();
    window.reset();
  }
  void makeChat() {
    chat = std::make_unique<chat::SuiChat>(&serverChannel, &clock);
    // Runs when the chat needs a window process. It keeps one end as the new played window,
    // replacing any earlier one, and returns the other end to the chat.
    chat->window().setLauncher([this]() -> io::Io* {
      int fds[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
      launches++;
      window = std::make_unique<Peer>("ServerUi");
      window->ipc.ioAccept(new io::FdIo(fds[1], true));
      return new io::FdIo(fds[0], true);
    });
  }
  // Runs the loop until the condition holds. A timeout is reported with its reason, and the result
  // lets the caller stop with ASSERT_TRUE.
  bool until(const std::function<bool()>& done, const char* what) {
    const bool ok = io::test::runUntil(loop, done);
    EXPECT_TRUE(ok) << "waited in vain for " << what;
    return ok;
  }
  // The window starts and says it runs.
  void startWindow(const std::string& between = "") {
    server.send("ChatStart", "");
    // window is null until the launcher has run, hence the first check. A test that opens a second
    // window resets window before this, or the old window's "bringToTop" would end the wait at
    // once.
    ASSERT_TRUE(until([&] { return window && window->count("bringToTop") >= 1; }, "bringToTop"));
    if (!between.empty()) {
      // The wait counts kept entries because the window has not said "running" yet; it works only
      // while the settings keep history.
      const size_t kept = chat->history().entries.size();
      server.send("ChatMsg", between);
      ASSERT_TRUE(until([&] { return chat->history().entries.size() == kept + 1; }, "the message"));
    }
    // Sent by hand so that a test can put a message between the launch and this point.
    window->send("running", "");
    ASSERT_TRUE(until([&] { return window->count("historyLoaded") == 1; }, "historyLoaded"));
  }
};

TEST(SuiChat, MessagesParticipantsAndTheWindow) {
  Fixture f;
  // Before a window runs: kept, nothing sent anywhere.
  f.server.send("ChatConn", std::string("\x01", 1) + s8("CORP\\alice") + s8("10.0.0.1::5900"));
  f.server.send("ChatMsg", s8("CORP\\alice") + s8("10.0.0.1::5900") + s32("early"));
  // Waiting on the history shows that both messages were handled, since they travel in order on
  // one channel.
  ASSERT_TRUE(f.until([&] { return f.chat->history().entries.size() == 1; }, "the early message"));
  EXPECT_EQ(f.launches, 0);

  f.startWindow(s8("CORP\\alice") + s8("10.0.0.1::5900") + s32("between"));
  EXPECT_EQ(f.launches, 1);
  // A message between the start and "running" shows once, with the history.
  EXPECT_EQ(f.window->count("addMessage"), 2) << f.window->joined();
  EXPECT_NE(f.window->options.find("ChatExpiryLimit"), std::string::npos);
  EXPECT_EQ(f.server.count("ChatRunning 1"), 1);
  // The history comes in one batch, then "historyLoaded".
  EXPECT_EQ(f.window->count("time"), 1) << f.window->joined();
  // alice joined first and so has the palette's first colour, also for the message sent before the
  // window existed.
  EXPECT_EQ(f.window->count("addMessage CORP\\alice-10.0.0.1::5900 'alice' 'early' #a00000"), 1)
      << f.window->joined();

  // A second viewer's message: a colour of its own, then the message.
  f.server.send("ChatMsg", s8("bob@h") + s8("10.0.0.2::5900") + s32("two\nlines"));
  ASSERT_TRUE(f.until([&] { return f.window->count("addMessage bob@h") == 1; }, "bob's message"));
  // bob never sent a "ChatConn": addEntry gave him the second palette colour, before his message
  // was shown. Waiting for the message therefore covers this line too.
  EXPECT_EQ(f.window->count("setColour bob@h-10.0.0.2::5900 #00a000"), 1) << f.window->joined();
  EXPECT_EQ(f.window->count("addMessage bob@h-10.0.0.2::5900 'bob' 'two\nlines' #00a000"), 1);
  // The first leaves: grey.
  f.server.send("ChatConn", std::string("\x00", 1) + s8("CORP\\alice") + s8("10.0.0.1::5900"));
  // The payload's first byte is zero, meaning disconnected. Its length is given explicitly,
  // because a string made from the bare literal would be empty.
  ASSERT_TRUE(
      f.until([&] { return f.window->count("setColour CORP\\alice-10.0.0.1::5900 #c8c8c8") == 1; },
              "alice's colour to go"));

  // The local user writes: shown, kept and passed to the server.
  f.window->send("localMsg", s8("root") + s32("hello all"));
  ASSERT_TRUE(
      f.until([&] { return f.server.count("ChatMsg") == 1; }, "the local message at the server"));
  // The endpoint is empty, as localMessage writes it for the local user.
  EXPECT_EQ(f.server.got.back(), "ChatMsg root '' 'hello all'");
  ASSERT_TRUE(f.until(
      [&] {
        return f.window->count("addMessage root-local 'root (Local)' 'hello all' #000000") == 1;
      },
      "the local message in the window"));
  f.window->send("focus", std::string("\x01", 1));
  ASSERT_TRUE(f.until([&] { return f.server.count("ChatFocus 1") == 1; }, "ChatFocus"));

  // Over-long texts are refused and the channels go on.
  f.server.send("ChatMsg", s8("x") + s8("e") + s32(std::string(1025, 'y')));
  f.window->send("localMsg", s8("root") + s32(std::string(1025, 'z')));
  f.server.send("ChatMsg", s8("x") + s8("e") + s32(std::string(1024, 'w')));
  // The five are "early", "between", bob's message, "hello all" and the one of 1024 bytes; the two
  // of 1025 bytes are not among them.
  ASSERT_TRUE(
      f.until([&] { return f.chat->history().entries.size() == 5; }, "the 1024-byte message"));
  EXPECT_EQ(f.chat->history().entries.back().text, std::string(1024, 'w'));
  EXPECT_EQ(f.server.count("ChatMsg"), 1);

  // The window closes: the history is saved and the server told.
  f.window->ipc.reset(false);
  // chatRunning saves before it sends, so once this arrives the file can be read without another
  // wait.
  ASSERT_TRUE(f.until([&] { return f.server.count("ChatRunning 0") == 1; }, "ChatRunning 0"));
  const std::string saved = plattest::readFile(f.dir / "history.xml");
  EXPECT_NE(saved.find("text=\"hello all\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("endpoint=\"10.0.0.2::5900\""), std::string::npos) << saved;

  // Opened again: a new window with the whole history.
  f.window.reset();
  f.startWindow();
  EXPECT_EQ(f.launches, 2);
  // The messages come from memory: only the first "ChatStart" reads the file.
  EXPECT_EQ(f.window->count("addMessage"), 5) << f.window->joined();
}

TEST(SuiChat, TheFirstStartLoadsTheFileAndTheLastEndSavesIt) {
  Fixture f;
  // Clock ticks to the Unix seconds the file uses. The message below is dated one minute earlier,
  // well within the default 90 days.
  const int64_t nowSec = (f.clock.timeNow() - 116444736000000000LL) / 10000000;
  plattest::writeFile(f.dir / "history.xml", "<chat><message text=\"from before\" time=\"" +
                                                 std::to_string(nowSec - 60) +
                                                 "\" user=\"amy\" endpoint=\"e1\"/></chat>");
  {
    // Turns off keeping for new messages only; the one loaded from the file stays in the history.
    ParamValue keep(chat::keepChatHistoryParam(), "0");
    f.startWindow();
    // Grey, because loading a message gives its sender no colour; only a connection or a new
    // message does.
    EXPECT_EQ(f.window->count("addMessage amy-e1 'amy' 'from before' #c8c8c8"), 1)
        << f.window->joined();
    // Not kept: shown only.
    f.server.send("ChatMsg", s8("bob") + s8("e2") + s32("fleeting"));
    ASSERT_TRUE(f.until([&] { return f.window->count("addMessage bob-e2") == 1; }, "the message"));
    EXPECT_EQ(f.chat->history().entries.size(), 1u);
    // A second start does not read the file again.
    f.server.send("ChatStart", "");
    ASSERT_TRUE(
        f.until([&] { return f.window->count("bringToTop") == 2; }, "the second bringToTop"));
    // readOne loads before it shows the window, so by the second "bringToTop" a repeated load
    // would already have happened.
    EXPECT_EQ(f.chat->history().entries.size(), 1u);
  }
  f.server.send("ChatMsg", s8("bob") + s8("e2") + s32("kept"));
  // keep went out of scope above, so new messages are kept again.
  ASSERT_TRUE(f.until([&] { return f.chat->history().entries.size() == 2; }, "the kept message"));
  // The chat object ends with the program: the file holds both.
  f.chat.reset();
  const std::string saved = plattest::readFile(f.dir / "history.xml");
  EXPECT_NE(saved.find("from before"), std::string::npos) << saved;
  EXPECT_NE(saved.find("kept"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("fleeting"), std::string::npos) << saved;

  // With no file named, nothing is read or written.
  ParamValue none(chat::chatLogFileParam(), "");
  ::unlink((f.dir / "history.xml").c_str());
  f.makeChat();
  f.server.send("ChatMsg", s8("bob") + s8("e2") + s32("nowhere"));
  // An empty path turns off the file only; the history in memory works as before.
  ASSERT_TRUE(f.until([&] { return f.chat->history().entries.size() == 1; }, "the message"));
  f.chat.reset();
  // The file was removed above, so any content found now would have been written by this chat.
  EXPECT_TRUE(plattest::readFile(f.dir / "history.xml").empty());
}

// The options dialog's changes reach the settings of this process.
TEST(SuiChat, OptionsFromTheWindowApplyTheChangedSettings) {
  Fixture f;
  f.startWindow();
  plat::Configuration before("old");
  // Starts from the settings the window was given at its start, as an options dialog would.
  plat::XmlConfig::fromXml(before, f.window->options.c_str(), nullptr);
  plat::Configuration edited(before);
  // One setting differs between the two documents, so that is the change the chat has to find.
  edited.set("ChatExpiryLimit", "500messages", 10);
  const plat::String oldDoc = plat::XmlConfig::toXml(before, false, false, nullptr);
  const plat::String newDoc = plat::XmlConfig::toXml(edited, false, false, nullptr);
  // The edited document goes first, the one it was based on second.
  f.window->send("options", s32(newDoc.c_str()) + s32(oldDoc.c_str()));
  // The default limit counts days, so a unit of messages shows that the change has arrived.
  ASSERT_TRUE(
      f.until([&] { return chat::currentExpiryLimit().unit == chat::ExpiryLimit::kMessages; },
              "the new limit"));
  EXPECT_EQ(chat::currentExpiryLimit().count, 500);
  // The setting belongs to the whole process, so it is taken back for the tests that follow.
  chat::chatExpiryLimitParam().unset(10);
}

}  // namespace
