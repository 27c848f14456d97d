#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "io/Dgram.h"

namespace iotest {

// An in-memory datagram endpoint: what it sends goes to its peer's queue
// (or to `sent` without a peer), and what the test queues it hands out.
class MemDgram : public io::Dgram {
 public:
  void send(int count, const io::DgramBuf* bufs) override;
  io::DgramBuf receive() override;
  void setHandler(io::DgramHandler* handler) override { handler_ = handler; }
  const char* peerEndpoint() override { return "mem-peer"; }
  const char* myEndpoint() override { return "mem-self"; }
  int32_t safeDgramSize() override { return safeSize; }
  int32_t maxDgramSize() override { return maxSize; }
  void raiseMaxDgramSize(int32_t size, int option) override { raisedTo = size; }
  uint64_t byteBudget() override { return budget; }

  void queue(const std::string& datagram) { pending.push_back(datagram); }
  // Tells the handler, as the loop would.
  void notify();
  io::DgramHandler* handler() const { return handler_; }

  MemDgram* peer = nullptr;
  std::deque<std::string> pending;
  std::vector<std::string> sent;
  // Runs instead of handing out a datagram when set (for errors).
  std::function<void()> onReceive;
  int32_t safeSize = 0, maxSize = 0, raisedTo = -1;
  uint64_t budget = io::Dgram::kNoBudgetLimit;

 private:
  io::DgramHandler* handler_ = nullptr;
  std::string current_;
};

// Collects the payloads its endpoint hands out on each notification.
class CollectingHandler : public io::DgramHandler {
 public:
  void dgramReadable(io::Dgram* dgram) override;
  std::vector<std::string> got;
  int notifications = 0;
  std::function<void(io::Dgram*)> onReadable;  // replaces the default draining
};

}  // namespace iotest
