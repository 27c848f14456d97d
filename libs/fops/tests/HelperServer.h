#pragma once

#include <string>
#include <vector>

#include "FopsTestServer.h"
#include "fops/LocalFileServer.h"
#include "rdr/MemOutStream.h"

namespace fopstest {

// The helper's own server (fops::LocalFileServer with its SFopsProto)
// serving a folder, with whole messages in and out as FopsTestServer has
// them, so that relays written for the double serve it as well. FopsDir is
// set to the folder while the object lives; one at a time.
class HelperServer : public FopsServerSide,
                     private fops::FopsProto::Writer,
                     private fops::LocalFileServer::Callback {
 public:
  explicit HelperServer(const std::string& root);
  ~HelperServer() override;

  void receive(const std::string& message) override;
  std::vector<std::string> take() override;
  bool hasOutgoing() const override { return !outgoing_.empty(); }
  void send(std::string message) override { outgoing_.push_back(std::move(message)); }

  // 1 and 0 for each session started and ended.
  const std::vector<int>& notes() const { return notes_; }

 private:
  rdr::OutStream& startMsg(const char* name) override;
  void endMsg() override;
  void notify(uint8_t value) override { notes_.push_back(value); }

  bool fopsDirSet_;
  rdr::MemOutStream out_;
  std::vector<std::string> outgoing_;
  std::vector<int> notes_;
  fops::LocalFileServer server_;
};

}  // namespace fopstest
