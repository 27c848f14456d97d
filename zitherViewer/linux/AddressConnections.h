#pragma once

#include <memory>
#include <string>
#include <vector>

#include "entVwr/ConnectionProcess.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace host {

// The least of the address book that a typed address needs: a connection
// process for a new record whose host is the address. The processes' log
// lines come back through their pipes; a process whose pipe has closed is
// dropped on the next turn of the loop, which hands its exit to the reaper:
// none stays a zombie while the main window runs.
class AddressConnections : private entVwr::ConnectionProcess::Callback,
                           private plat::Timer::Callback {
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
  bool timerExpired(plat::Timer* timer) override;
  void dropGone();

  std::vector<plat::String> args_;
  std::vector<std::unique_ptr<entVwr::ConnectionProcess>> children_;
  // Pipes that have closed; their objects go from the loop, never from
  // inside their own callback.
  std::vector<entVwr::ConnectionProcess*> gone_;
  plat::Timer dropTimer_{this};
};

}  // namespace host
