#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "WireBytes.h"

struct stat;

namespace fopstest {

// A server as a relay sees it: whole messages in, whole messages out.
class FopsServerSide {
 public:
  virtual ~FopsServerSide() = default;
  // One whole message from the client.
  virtual void receive(const std::string& message) = 0;
  // The messages for the client, oldest first; the queue is emptied.
  virtual std::vector<std::string> take() = 0;
  virtual bool hasOutgoing() const = 0;
  // Queues any message for the client.
  virtual void send(std::string message) = 0;
};

// A file-operations server for tests, serving a folder of the local disk.
// It is written from the protocol's description with plain bytes and POSIX
// calls, not with the fops classes, so that a misreading shared by both ends
// shows. Messages come and go whole (name, then body); the carrier that
// joins it to a client delimits them. What the client sends wrongly (an
// unknown name, a short or over-long body, a bad position) is recorded as a
// fault, which tests expect to stay empty.
class FopsTestServer : public FopsServerSide {
 public:
  struct Options {
    std::string rootName = "Root";  // name of the root's entry
    std::string hostName = "fops-test-host";
    std::string home;            // relative to the root
    std::string desktop;         // relative to the root
    int version = 0;             // ServerInit's version when not 0 (else min(client, 4))
    size_t chunkSize = 1 << 20;  // largest "DataChunk" it sends
    uint64_t window = 1 << 20;   // bytes asked for by one "DataReq"
  };

  explicit FopsTestServer(std::string root);
  FopsTestServer(std::string root, Options options);

  // One whole message from the client.
  void receive(const std::string& message) override;
  // The messages for the client, oldest first; the queue is emptied.
  std::vector<std::string> take() override;
  bool hasOutgoing() const override { return !outgoing_.empty(); }
  // Queues any message for the client.
  void send(std::string message) override { outgoing_.push_back(std::move(message)); }

  // Names of the messages received, in order.
  const std::vector<std::string>& received() const { return received_; }
  const std::vector<std::string>& faults() const { return faults_; }
  int version() const { return version_; }
  bool sessionOpen() const { return sessionOpen_; }
  // Ids of files whose transfer ended, each with "complete" or "cancelled".
  const std::map<uint64_t, std::string>& ended() const { return ended_; }
  // Files still being received or sent.
  size_t transfersInProgress() const { return receiving_.size() + sending_.size(); }

  // The entry of a path relative to the root, as this server describes it.
  // False (with errno) when it cannot be described.
  bool describe(const std::string& relative, const std::string& name, WireEntry& entry) const;
  // The entries of a folder relative to the root, by name; false (with
  // errno) when it cannot be listed.
  bool list(const std::string& relative, std::vector<WireEntry>& entries) const;

 private:
  // The entry of the path whose stat is st, under its name.
  bool describeStat(const struct stat& st, const std::string& path, const std::string& name,
                    WireEntry& entry) const;

  struct Receiving {
    std::string path;
    uint64_t size = 0;
    uint64_t received = 0;
    uint64_t requested = 0;
    int fd = -1;
  };
  struct Sending {
    std::string path;
    uint64_t size = 0;
    uint64_t position = 0;
  };

  std::string full(const std::string& relative) const;
  void fault(std::string text) { faults_.push_back(std::move(text)); }
  void handle(const std::string& name, WireReader& r);
  void requestWindow(uint64_t id, Receiving& file);
  void endReceiving(uint64_t id, const char* how, bool keep);

  std::string root_;
  Options options_;
  std::vector<std::string> outgoing_;
  std::vector<std::string> received_;
  std::vector<std::string> faults_;
  int version_ = 0;
  bool sessionOpen_ = false;
  std::map<uint64_t, Receiving> receiving_;
  std::map<uint64_t, Sending> sending_;
  std::map<uint64_t, std::string> ended_;
};

// The path check of the protocol: relative, '/' between elements, no "."
// or ".." elements, no empty one unless allowed. Empty text: the path passes.
std::string pathFault(const std::string& path, bool allowEmpty);

}  // namespace fopstest
