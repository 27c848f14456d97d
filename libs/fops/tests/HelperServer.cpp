#include "HelperServer.h"

#include <stdexcept>

#include "plat/ConfigParameter.h"
#include "rdr/MemInStream.h"

namespace fopstest {

namespace {
constexpr int kPriority = 30;
}

HelperServer::HelperServer(const std::string& root)
    : fopsDirSet_(fops::fopsDirParam().setParam(root.c_str(), kPriority)), server_(this, this) {}

HelperServer::~HelperServer() { fops::fopsDirParam().unset(kPriority); }

void HelperServer::receive(const std::string& message) {
  rdr::MemInStream in(message.data(), static_cast<int32_t>(message.size()));
  if (!server_.proto().processMsg(in))
    throw std::runtime_error("the server did not read the whole message");
  // The carrier here never holds output back: every window asked for goes.
  while (server_.sender().pending()) server_.sender().writeReady();
}

std::vector<std::string> HelperServer::take() {
  std::vector<std::string> out;
  out.swap(outgoing_);
  return out;
}

rdr::OutStream& HelperServer::startMsg(const char* name) {
  out_.clear();
  out_.writeString8(name);
  return out_;
}

void HelperServer::endMsg() {
  outgoing_.emplace_back(reinterpret_cast<const char*>(out_.data()), out_.length());
}

}  // namespace fopstest
