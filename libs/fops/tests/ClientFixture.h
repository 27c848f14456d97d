#pragma once

#include <string>
#include <vector>

#include "FopsPipe.h"
#include "RecordingClient.h"
#include "WireBytes.h"
#include "fops/CFopsProto.h"

namespace fopstest {

// A fops::CFopsProto with a recording owner on a pipe with no server: the
// test delivers the server's messages and reads what the client wrote.
struct ClientFixture {
  FopsPipe pipe{nullptr, 1 << 20};
  RecordingClient rec;
  fops::CFopsProto proto{&pipe, &rec};

  ClientFixture() {
    pipe.attach(&proto);
    rec.setProto(&proto);
  }
  // Delivers whole messages and lets the client read them.
  void deliver(const std::vector<std::string>& messages) {
    for (const std::string& m : messages) pipe.deliver(m);
    pipe.drain();
  }
  void deliver(const std::string& message) { deliver(std::vector<std::string>{message}); }
  // Starts the session and answers it at the version given.
  void negotiate(int version) {
    proto.setSession(true);
    deliver(serverInit(version));
    rec.events.clear();
    pipe.clearWritten();
  }
  static std::string serverInit(int version, std::string home = "", std::string desktop = "") {
    return message("ServerInit", WireWriter()
                                     .u8(static_cast<uint8_t>(version))
                                     .u8('/')
                                     .u8(0)
                                     .longStr("host")
                                     .longStr(home)
                                     .longStr(desktop));
  }
};

// The plain description of a wire entry as a fops::DirEntry.
fops::DirEntry toDirEntry(const WireEntry& w);

}  // namespace fopstest
