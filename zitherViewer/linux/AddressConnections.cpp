#include "AddressConnections.h"

#include <algorithm>

#include "plat/LogSrc.h"
#include "vwr/ServerRec.h"

namespace host {

static plat::LogSrc vlog("AddressConnections");

AddressConnections::AddressConnections(std::vector<plat::String> args) : args_(std::move(args)) {}

AddressConnections::~AddressConnections() { dropTimer_.cancel(); }

void AddressConnections::dropGone() {
  // Each one's end hands its process to the reaper.
  for (entVwr::ConnectionProcess* g : gone_)
    children_.erase(std::remove_if(children_.begin(), children_.end(),
                                   [g](const auto& c) { return c.get() == g; }),
                    children_.end());
  gone_.clear();
}

bool AddressConnections::timerExpired(plat::Timer*) {
  dropGone();
  return false;
}

void AddressConnections::connect(const std::string& address) {
  dropGone();
  // A new record each time: two connections to one address are two sessions.
  vwr::ServerRec record;
  record.setHost(address.c_str());
  record.ensureUuid();
  entVwr::ConnectionProcess::Options options;
  options.args = args_;
  children_.push_back(entVwr::launchConnectionProcess(record, this, options));
  vlog.info("Connection process %d for %s", static_cast<int>(children_.back()->pid()),
            address.c_str());
}

size_t AddressConnections::running() const { return children_.size() - gone_.size(); }

void AddressConnections::childGone(entVwr::ConnectionProcess* child) {
  if (std::find(gone_.begin(), gone_.end(), child) == gone_.end()) gone_.push_back(child);
  if (!dropTimer_.isRunning()) dropTimer_.start(0);
}

}  // namespace host
