#include "score/ConfigHelperClient.h"

#include <cstring>
#include <string>

#include "XmlConfig/XmlConfig.h"
#include "loc/Localize.h"
#include "os/LaunchWithPipe.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"
#include "rdr/FramedOutStream.h"
#include "rdr/InStream.h"
#include "score/ServerProgram.h"
#include "score/ShortString.h"

namespace score {

static plat::LogSrc vlog("ConfigHelperClient");

namespace {

constexpr const char* kDumpXml = "dumpXML";
constexpr const char* kSetXml = "setXML";
constexpr const char* kSaveSetting = "saveSetting";
constexpr const char* kReplies[] = {"dumpXMLResp", "setXMLResp", "saveSettingResp"};

// Reads every parameter, adding the client's own flags.
class AddedFlags : public plat::XmlParamFilter {
 public:
  explicit AddedFlags(const std::vector<std::pair<std::string, std::string>>& flags)
      : flags_(flags) {}
  bool accept(const char*, const char*, bool) override { return true; }
  const char* addedFlags(const char* name) override {
    for (const auto& [param, flags] : flags_)
      if (plat::strCompareNoCase(param.c_str(), name) == 0) return flags.c_str();
    return nullptr;
  }

 private:
  const std::vector<std::pair<std::string, std::string>>& flags_;
};

}  // namespace

ConfigHelperClient::ConfigHelperClient(const char* configName)
    : ipc_(nullptr, "configHelper", true, true),
      remoteStore_(std::make_unique<os::PersistentStoreBlockingIpc>(&ipc_)),
      config_(std::make_unique<plat::Configuration>(configName)) {
  // The largest reply, a whole document, may sit in the input at once.
  ipc_.allowMsgSize(1 + static_cast<int32_t>(std::strlen(kReplies[0])) + 4 + kMaxDocument);
  setChannel(&ipc_);
  for (const char* name : kReplies) ipc_.addReader(name, this);
}

ConfigHelperClient::~ConfigHelperClient() {
  config_.reset();
  remoteStore_.reset();
  if (channel_) channel_->removeReader(this);
  setChannel(nullptr);
}

void ConfigHelperClient::close() { ipc_.reset(false); }

void ConfigHelperClient::ensureStarted() {
  if (ipc_.isConnected()) return;
  vlog.info("Starting configHelper");
  os::LaunchWithPipe launcher(getServerLaunchParams({plat::String("-configHelper")}));
  io::IoHandle io = launcher.launch();
  io->setTimeout(kTimeoutMs);
  ipc_.ioAccept(io.release());
}

template <typename Fn>
auto ConfigHelperClient::exchange(Fn fn) -> decltype(fn()) {
  ensureStarted();
  try {
    return fn();
  } catch (...) {
    // A helper that stalled, broke off or answered out of form is not
    // asked again: what it sends next cannot be trusted to line up.
    ipc_.reset(false);
    throw;
  }
}

void ConfigHelperClient::request(const char* name, const char* shortText,
                                 const plat::String* longText) {
  exchange([&] {
    rdr::FramedOutStream& out = ipc_.writeMsg(name);
    if (shortText) writeShortString(out, shortText);
    if (longText) out.writeString(longText->c_str());
    ipc_.endMsg(true);
    const std::string reply = std::string(name) + "Resp";
    ipc_.waitForMsg(reply.c_str());
  });
}

plat::Configuration& ConfigHelperClient::dumpXML() {
  const plat::String locales = loc::Localize::instance().localesText();
  request(kDumpXml, locales.c_str(), nullptr);
  return *config_;
}

void ConfigHelperClient::addFlags(const char* name, const char* flags) {
  addedFlags_.emplace_back(name, flags);
}

void ConfigHelperClient::setXML() {
  const plat::String document = plat::XmlConfig::toXml(*config_, true, false, nullptr);
  request(kSetXml, nullptr, &document);
}

void ConfigHelperClient::saveSetting(const char* name) { request(kSaveSetting, name, nullptr); }

bool ConfigHelperClient::readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) {
  if (std::strcmp(name, kReplies[0]) != 0) return true;
  vlog.debug("readMsg: %s", name);
  const plat::String document = in.readString(kMaxDocument);
  AddedFlags filter(addedFlags_);
  plat::XmlConfig::fromXml(*config_, document.c_str(), &filter);
  return true;
}

bool ConfigHelperClient::Store::load(const char* key, plat::MBuf& data) {
  return owner_->exchange([&] { return owner_->remoteStore_->load(key, data); });
}

void ConfigHelperClient::Store::save(const char* key, const plat::MBuf& data) {
  owner_->exchange([&] { owner_->remoteStore_->save(key, data); });
}

void ConfigHelperClient::Store::remove(const char* key) {
  owner_->exchange([&] { owner_->remoteStore_->remove(key); });
}

}  // namespace score
