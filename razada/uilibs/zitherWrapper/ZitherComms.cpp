#include "zitherWrapper/ZitherComms.h"

#include <unistd.h>

#include <cstring>

#include "os/NamedPipe.h"
#include "os/SocketUtil.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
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

}  // namespace

ZitherComms& ZitherComms::start(const char* app, int64_t pid, int index) {
  PLAT_ASSERT(!instance_);
  instance_.reset(new ZitherComms(app, pid, index));
  bool open = qvutil::testFeaturesEnabled();
  instance_->setEnabled(open);
  instance_->testStatus_->invoke("isTestEnabled", DataTypesVariant(open));
  return *instance_;
}

ZitherComms* ZitherComms::instance() { return instance_.get(); }

void ZitherComms::finish() { instance_.reset(); }

ZitherComms::ZitherComms(const char* app, int64_t pid, int index)
    : path_(os::namedPipePath("MuiComms", nullptr, app, pid, index)),
      testStatus_(ZitherWrapper::inst().makeCallableChannel(plat::String(kTestStatusChannel), 0)) {}

ZitherComms::~ZitherComms() {
  listener_.reset();
  if (conn_) {
    ZitherCommsConn* conn = conn_;
    conn_ = nullptr;
    delete conn;
  }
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
  if (conn_) {
    // Answers come back on one channel name: one script at a time.
    vlog.error("Test link connection refused: a script is already connected");
    io->shutdown(false, false);
    return;
  }
  conn_ = new ZitherCommsConn(*this, io);
}

void ZitherComms::connectionGone(ZitherCommsConn* conn) {
  if (conn_ == conn) conn_ = nullptr;
}

ZitherCommsConn::ZitherCommsConn(ZitherComms& link, io::Io* io) : io_(io), link_(link) {
  ZitherWrapper& w = ZitherWrapper::inst();
  commands_ = w.makeCallableChannel(plat::String(ZitherComms::kCommandChannel), 0);
  answers_ = w.makeCallbackChannel(plat::String(ZitherComms::kAnswerChannel), 0);
  // The channel goes with `this`, so its handlers never outlive it.
  answers_->addHandler("zitherCommsResult", [this](const DataTypesVariant& args) {
    reply(firstOf(args, DataTypesVariant::kBool).getBool() ? "1\n\n" : "0\n\n");
    return DataTypesVariant(DataTypesVariant::List());
  });
  for (const char* method : {"currentWidgetsInView", "widgetState"}) {
    answers_->addHandler(method, [this](const DataTypesVariant& args) {
      std::string text = firstOf(args, DataTypesVariant::kString).getString().c_str();
      text += "\n\n";
      reply(text.c_str());
      return DataTypesVariant(DataTypesVariant::Map());
    });
  }
  io_->setHandler(this, true);
}

ZitherCommsConn::~ZitherCommsConn() {
  link_.connectionGone(this);
  answers_.reset();
  commands_.reset();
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

void ZitherCommsConn::reply(const char* text) {
  if (!io_) return;
  io_->out().writeBytes(text, static_cast<int32_t>(std::strlen(text)));
  io_->out().flush();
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
    reply("2\n\n");
    return;
  }
  if (cmd == "dialogs") {
    commands_->invoke("dialogs", DataTypesVariant(true));
    return;
  }
  struct KeyCommand {
    const char* word;
    const char* method;
    bool withText;
  };
  static const KeyCommand kCommands[] = {
      {"state", "state", false},       {"click", "tap", false},
      {"dblclick", "dblclick", false}, {"rightclick", "rightclick", false},
      {"settext", "setText", true},    {"pressenter", "setText", true},
  };
  for (const KeyCommand& c : kCommands) {
    if (cmd != c.word) continue;
    if (key.empty() || (c.withText && !hasText)) break;
    DataTypesVariant::List args{DataTypesVariant(key.c_str())};
    if (c.withText) args.emplace_back(text.c_str());
    commands_->invoke(c.method, DataTypesVariant(std::move(args)));
    return;
  }
  reply("0\n\n");
}

}  // namespace ztw
