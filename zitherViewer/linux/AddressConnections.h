#pragma once

#include <memory>
#include <string>
#include <vector>

#include "entVwr/ConnectionProcess.h"
#include "plat/String.h"

namespace host {

// The least of the address book that a typed address needs: a connection
// process for a new record whose host is the address. The processes' log
// lines come back through their pipes; a process whose pipe has closed is
// dropped at the next start (its exit is left to the reaper).
class AddressConnections : private entVwr::ConnectionProcess::Callback {
 public:
  // args: the parameter arguments every connection process gets (the
  // application's own command-line parameters).
  explicit AddressConnections(std::vector<plat::String> args);
  ~AddressConnections() override;
  AddressConnections(const AddressConnections&) = delete;
  AddressConnections& operator=(const AddressConnections&) = delete;

  // Throws plat::Exception when the process cannot be started.
  void connect(const std::string& address);
  size_t running() const;

 private:
  void childGone(entVwr::ConnectionProcess* child) override;

  std::vector<plat::String> args_;
  std::vector<std::unique_ptr<entVwr::ConnectionProcess>> children_;
  // Pipes that have closed; their objects go at the next start, never from
  // inside their own callback.
  std::vector<entVwr::ConnectionProcess*> gone_;
};

}  // namespace host
