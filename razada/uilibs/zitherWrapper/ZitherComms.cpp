#include "zitherWrapper/ZitherComms.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "os/NamedPipe.h"
#include "os/SocketUtil.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"
#include "qvutil/TestFeatures.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/CallbackChannel.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace ztw {

static plat::LogSrc vlog("ZitherComms");

namespace {

std::unique_ptr<ZitherComms> instance_;

// The first element of an answer list, of the wanted kind.
const DataTypesVariant& firstOf(const DataTypesVariant& args, DataTypesVariant::Kind kind) {
  const DataTypesVariant::List& list = args.getList();
  if (list.empty() || list[0].kind() != kind)
    throw plat::Exception("Test link answer of the wrong shape");
  return list[0];
}

// The command number an answer echoes as its second element; 0 when none.
int32_t idOf(const DataTypesVariant& args) {
  const DataTypesVariant::List& list = args.getList();
  if (list.size() < 2) return 0;
  if (list[1].kind() == DataTypesVariant::kInt32) return list[1].getInt32();
  if (list[1].kind() == DataTypesVariant::kInt64) {
    int64_t id = list[1].getInt64();
    return id > 0 && id <= INT32_MAX ? static_cast<int32_t>(id) : 0;
  }
  return 0;
}

// An error's text on one line of the reply.
std::string oneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

int64_t nowTicks() {
  plat::TimerManager* timers = plat::TimerManager::currentOrNull();
  return timers ? timers->monotonicNow() : plat::monotonicNow();
}

}  // namespace

bool ZitherComms::frame(const std::string& text, std::string& out) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '\n') end--;
  std::string body = text.substr(0, end);
  if (body.find("\n\n") != std::string::npos) return false;
  out = body + "\n\n";
  return true;
}

ZitherComms& ZitherComms::start(const char* app, int64_t pid, int index) {
  PLAT_ASSERT(!instance_);
  instance_.reset(new ZitherComms(app, pid, index));
  bool open = qvutil::testFeaturesEnabled();
  instance_->setEnabled(open);
  // A page that starts again (its web process was replaced) needs it too.
  instance_->testStatus_->invokeLasting("isTestEnabled", DataTypesVariant(open));
  return *instance_;
}

ZitherComms* ZitherComms::instance() { return instance_.get(); }

void ZitherComms::finish() { instance_.reset(); }

ZitherComms::ZitherComms(const char* app, int64_t pid, int index)
    : path_(os::namedPipePath("MuiComms", nullptr, app, pid, index)),
      testStatus_(ZitherWrapper::inst().makeCallableChannel(plat::String(kTestStatusChannel), 0)) {}

ZitherComms::~ZitherComms() {
  listener_.reset();
  while (!conns_.empty()) delete conns_.back();
}

void ZitherComms::recordCalls(const char* channel, const char* method) {
  std::unique_ptr<CallbackChannel> recorder =
      ZitherWrapper::inst().makeCallbackChannel(plat::String(channel), 0);
  const std::string name = method;
  recorder->addHandler(method, [this, name](const DataTypesVariant& args) {
    std::string line = name;
    if (args.kind() == DataTypesVariant::kString) {
      line += ' ';
      line += args.getString().c_str();
    }
    // One call per line, whatever the page sent.
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    recorded_.push_back(line);
    return DataTypesVariant();
  });
  recorders_.push_back(std::move(recorder));
}

std::string ZitherComms::recordedCalls() const {
  std::string text = std::to_string(recorded_.size());
  for (const std::string& line : recorded_) text += "\n" + line;
  return text;
}

void ZitherComms::setEnabled(bool on) {
  if (on == enabled()) return;
  if (!on) {
    listener_.reset();
    return;
  }
  try {
    os::NamedPipeOptions options;
    options.makeFolder = true;
    options.ownerOnly = true;
    listener_ = std::make_unique<os::NamedPipeListener>(path_.get(), options);
    listener_->setAcceptor(this);
  } catch (plat::Exception& e) {
    listener_.reset();
    vlog.error("ZitherComms failed: %s", e.msg());
  }
}

void ZitherComms::ioAccept(io::Io* io) {
  try {
    // Only this user's scripts drive the interface.
    os::namedPipeCredCheck(io, geteuid());
  } catch (plat::Exception& e) {
    vlog.error("Test link connection refused: %s", e.msg());
    io->shutdown(false, false);
    return;
  }
  if (!answers_) {
    ZitherWrapper& w = ZitherWrapper::inst();
    commands_ = w.makeCallableChannel(plat::String(kCommandChannel), 0);
    answers_ = w.makeCallbackChannel(plat::String(kAnswerChannel), 0);
    // The channel goes with `this`, so its handlers never outlive it.
    answers_->addHandler("zitherCommsResult", [this](const DataTypesVariant& args) {
      answered(idOf(args), firstOf(args, DataTypesVariant::kBool).getBool() ? "1" : "0");
      return DataTypesVariant(DataTypesVariant::List());
    });
    answers_->addHandler("zitherCommsError", [this](const DataTypesVariant& args) {
      callEnded(idOf(args), std::string("the page failed the command: ") +
                                firstOf(args, DataTypesVariant::kString).getString().c_str());
      return DataTypesVariant(DataTypesVariant::List());
    });
    for (const char* method : {"currentWidgetsInView", "widgetState"}) {
      answers_->addHandler(method, [this](const DataTypesVariant& args) {
        answered(idOf(args), firstOf(args, DataTypesVariant::kString).getString().c_str());
        return DataTypesVariant(DataTypesVariant::Map());
      });
    }
  }
  conns_.push_back(new ZitherCommsConn(*this, io));
}

void ZitherComms::connectionGone(ZitherCommsConn* conn) {
  conns_.erase(std::remove(conns_.begin(), conns_.end(), conn), conns_.end());
  if (conns_.empty()) {
    // Answers go nowhere while no script listens.
    answers_.reset();
    commands_.reset();
  }
}

void ZitherComms::pass(ZitherCommsConn* conn, const char* method, DataTypesVariant::List args) {
  int32_t id = nextId_;
  nextId_ = nextId_ == INT32_MAX ? 1 : nextId_ + 1;
  conn->expect(id);
  args.emplace_back(id);
  // The answer to the call itself says whether the page took the command;
  // its outcome comes later on the answer channel.
  commands_->invoke(
      plat::String(method), DataTypesVariant(std::move(args)), [id](const CallResult& result) {
        ZitherComms* link = instance();
        if (!link) return;
        switch (result.kind) {
          case CallResult::kSuccess:
            return;
          case CallResult::kError:
            link->callEnded(id,
                            std::string("the page failed the command: ") + result.message.c_str());
            return;
          case CallResult::kNotHandled:
            link->callEnded(id, "the page has no test driver");
            return;
          case CallResult::kGone:
            link->callEnded(id, "the page went before it answered");
            return;
        }
      });
}

void ZitherComms::answered(int32_t id, const std::string& text) {
  std::string framed;
  if (!frame(text, framed)) {
    // Every later answer would be read as the one before it.
    callEnded(id, "the page's answer holds an empty line");
    return;
  }
  if (!settle(id, text, false))
    vlog.info("Test link answer %d came with no command waiting for it: dropped", id);
}

void ZitherComms::callEnded(int32_t id, const std::string& error) {
  if (settle(id, error, true)) vlog.error("Test link command %d: %s", id, error.c_str());
}

bool ZitherComms::settle(int32_t id, const std::string& text, bool error) {
  if (id == 0) {
    // An answer without a number belongs to the oldest command waiting.
    for (ZitherCommsConn* conn : conns_)
      for (const ZitherCommsConn::Pending& p : conn->pending_)
        if (!p.done && p.id != 0) return conn->settle(p.id, text, error);
    return false;
  }
  for (ZitherCommsConn* conn : conns_)
    if (conn->settle(id, text, error)) return true;
  return false;
}

ZitherCommsConn::ZitherCommsConn(ZitherComms& link, io::Io* io) : io_(io), link_(link) {
  io_->setHandler(this, true);
}

ZitherCommsConn::~ZitherCommsConn() {
  timer_.cancel();
  link_.connectionGone(this);
  if (io_) {
    io::Io* io = io_;
    io_ = nullptr;
    io->setHandler(nullptr, false);
    io->shutdown(false, false);
  }
}

void ZitherCommsConn::ioReadable(io::Io* io) {
  rdr::InStream& in = io->in();
  // Runs until the input ends inside a line: the read then blocks, and the
  // partial line is read again from its start once more has come.
  for (;;) {
    in.readLine(line_, ZitherComms::kMaxLine);
    in.setCheckpoint();
    std::string line(line_.c_str(), static_cast<size_t>(line_.length()));
    command(line);
  }
}

void ZitherCommsConn::ioShutdown(io::Io*) {
  // The connection deletes itself after this.
  io_ = nullptr;
  delete this;
}

void ZitherCommsConn::replyNow(const std::string& text) {
  std::string framed;
  ZitherComms::frame(text, framed);
  pending_.push_back(Pending{0, 0, true, framed});
  flush();
}

void ZitherCommsConn::expect(int32_t id) {
  int64_t due = nowTicks() + static_cast<int64_t>(link_.answerLimitMs_) * plat::kTicksPerMs;
  pending_.push_back(Pending{id, due, false, std::string()});
  armTimer();
}

bool ZitherCommsConn::settle(int32_t id, const std::string& text, bool error) {
  for (Pending& p : pending_) {
    if (p.id != id || p.done) continue;
    p.done = true;
    if (error) {
      ZitherComms::frame("error " + oneLine(text), p.reply);
    } else if (!ZitherComms::frame(text, p.reply)) {
      ZitherComms::frame("error the page's answer holds an empty line", p.reply);
    }
    flush();
    armTimer();
    return true;
  }
  return false;
}

void ZitherCommsConn::flush() {
  bool wrote = false;
  try {
    while (!pending_.empty() && pending_.front().done) {
      if (io_) {
        const std::string& r = pending_.front().reply;
        io_->out().writeBytes(r.data(), static_cast<int32_t>(r.size()));
        wrote = true;
      }
      pending_.pop_front();
    }
    if (wrote) io_->out().flush();
  } catch (plat::Exception& e) {
    // The script went; the connection ends through its own shutdown.
    vlog.info("Test link answer not written: %s", e.msg());
  }
}

void ZitherCommsConn::armTimer() {
  for (const Pending& p : pending_) {
    if (p.done) continue;
    int64_t wait = (p.due - nowTicks()) / plat::kTicksPerMs;
    timer_.start(static_cast<int32_t>(std::max<int64_t>(wait, 0)));
    return;
  }
  timer_.cancel();
}

bool ZitherCommsConn::timerExpired(plat::Timer*) {
  int64_t now = nowTicks();
  std::vector<int32_t> late;
  for (const Pending& p : pending_)
    if (!p.done && p.due <= now) late.push_back(p.id);
  for (int32_t id : late) {
    plat::DString why("no answer from the page within %d ms", link_.answerLimitMs_);
    vlog.error("Test link command %d: %s", id, why.c_str());
    settle(id, why.c_str(), true);
  }
  armTimer();
  return false;
}

void ZitherCommsConn::command(const std::string& line) {
  size_t sp1 = line.find(' ');
  std::string cmd = line.substr(0, sp1);
  bool hasKey = sp1 != std::string::npos;
  size_t sp2 = hasKey ? line.find(' ', sp1 + 1) : std::string::npos;
  std::string key =
      hasKey ? line.substr(sp1 + 1, sp2 == std::string::npos ? sp2 : sp2 - sp1 - 1) : std::string();
  bool hasText = sp2 != std::string::npos;
  std::string text = hasText ? line.substr(sp2 + 1) : std::string();
  // The text may be typed into a password field: only its length is logged.
  if (hasText)
    vlog.debug("Got command %s %s (%zu characters of text)", cmd.c_str(), key.c_str(), text.size());
  else
    vlog.debug("Got command %s", line.c_str());

  if (cmd == "version") {
    replyNow("2");
    return;
  }
  if (cmd == "calls") {
    replyNow(link_.recordedCalls());
    return;
  }
  if (cmd == "native") {
    replyNow(link_.native_ && hasKey ? link_.native_(line.substr(sp1 + 1)) : "0");
    return;
  }
  if (cmd == "dialogs") {
    link_.pass(this, "dialogs", DataTypesVariant::List{DataTypesVariant(true)});
    return;
  }
  // The texts wider than their boxes, one "key: text" a line.
  if (cmd == "cuttexts") {
    link_.pass(this, "cutTexts", DataTypesVariant::List{DataTypesVariant(true)});
    return;
  }
  enum TextArg { kNoText, kText, kOptionalText };
  struct KeyCommand {
    const char* word;
    const char* method;
    TextArg text;
  };
  static const KeyCommand kCommands[] = {
      {"state", "state", kNoText},
      {"click", "tap", kNoText},
      {"dblclick", "dblclick", kNoText},
      {"rightclick", "rightclick", kNoText},
      {"settext", "setText", kText},
      // "pressenter KEY [TEXT]": Enter on the control, after typing the text.
      {"pressenter", "pressEnter", kOptionalText},
      // "scrollframes KEY FRAMES STEP": the frame times of a scroll.
      {"scrollframes", "scrollFrames", kText},
      // "timedclick KEY WATCHED": ms from a press to the frame after the
      // watched control's text changed.
      {"timedclick", "timedTap", kText},
      // "timedtype KEY INTERVAL TEXT": the longest a typed key waited.
      {"timedtype", "timedType", kText},
  };
  for (const KeyCommand& c : kCommands) {
    if (cmd != c.word) continue;
    if (key.empty() || (c.text == kText && !hasText)) break;
    DataTypesVariant::List args{DataTypesVariant(key.c_str())};
    if (c.text == kText || (c.text == kOptionalText && hasText)) args.emplace_back(text.c_str());
    link_.pass(this, c.method, std::move(args));
    return;
  }
  replyNow("0");
}

}  // namespace ztw
