#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "plat/MBuf.h"
#include "zitherWrapper/EngineSeam.h"

typedef struct _JSCValue JSCValue;

namespace host {

// One window's messenger: the page posts {channel, id, data} (or
// {reply, data} for an answer to us) to the script message handler
// kHandlerName; we call into the page through its global kPageMessenger with
// deliver(channel, id, data) and reply(id, data). Data is Base64 of the
// channel value encoding.
//
// The page posts {ready} once its messenger is installed: scripts wait in a
// bounded queue until then, and a page that starts afresh (its web process
// was replaced) first gets the lasting messages again. The page posts
// {undelivered: channel, error} for a message it could not take.
class WebMessenger : public ztw::BinaryMessenger {
 public:
  static constexpr const char* kHandlerName = "qtm";
  static constexpr const char* kPageMessenger = "qtmMessenger";
  // Larger messages are refused before anything is allocated for them.
  static constexpr size_t kMaxMessage = 64u << 20;
  // What waits for a page at most; later scripts are dropped (and logged).
  static constexpr size_t kMaxQueuedScripts = 4096;
  static constexpr size_t kMaxQueuedBytes = 128u << 20;

  using CallReply = ztw::CallReply;
  // Runs one script in the page.
  using ScriptRunner = std::function<void(const std::string& script)>;

  explicit WebMessenger(ScriptRunner run);
  ~WebMessenger() override;
  WebMessenger(const WebMessenger&) = delete;
  WebMessenger& operator=(const WebMessenger&) = delete;

  void send(const char* channel, const uint8_t* data, size_t size) override;
  void setMessageHandler(const char* channel, ztw::MessageHandler handler) override;
  // A message to the page whose answer is wanted.
  void call(const char* channel, const uint8_t* data, size_t size, CallReply reply) override;
  void sendLasting(const void* owner, const std::string& key, const char* channel,
                   const uint8_t* data, size_t size) override;
  void forgetLasting(const void* owner) override;
  void secretMethod(const char* channel, const char* method, bool secret) override;

  // Page life: a page is loading (or its process ended); scripts wait until
  // it says it is ready. Calls the last page left unanswered end.
  void pageLoading();
  // One script message from the page.
  void received(JSCValue* message);

  // Test builds only (run builds have no definition): every message to and
  // from the pages of this process, its data decoded, is appended to the
  // file ("> channel size", the data and a line feed; "<" for the page's,
  // "reply" for answers), so that a test can search what the pages were
  // told. A call of a method that carries a secret is "< channel secret
  // method" and an empty line: its arguments are left out. Each record is
  // one write to the end of the file, so processes that share it (the
  // address book and its connection processes) never split one another's.
  static void recordTrafficForTest(const char* path);

  bool pageReady() const { return ready_; }
  // Pages that said they were ready so far.
  int pagesStarted() const { return pagesStarted_; }
  size_t waitingCalls() const { return waiting_.size(); }
  size_t queuedScripts() const { return queued_.size(); }
  size_t droppedScripts() const { return dropped_; }

 private:
  struct Queued {
    std::string script;
    bool lasting;
    int64_t call;  // the call whose message it is; 0: none
  };
  struct Waiting {
    CallReply reply;
    bool delivered;  // the page has it; a queued call waits for the next page
  };
  struct Lasting {
    const void* owner;
    std::string key;
    std::string script;
  };

  void deliver(const char* channel, int64_t id, const uint8_t* data, size_t size,
               bool lasting = false);
  void runScript(std::string script, bool lasting = false, int64_t call = 0);
  void ready();
  // Ends the calls the page had (all of them: also those still queued).
  void endWaitingCalls(bool all);
  void endCall(int64_t id);
  void dispatch(const std::string& channel, double id, const plat::MBuf& bytes);

  ScriptRunner run_;
  std::map<std::string, ztw::MessageHandler> handlers_;
  // Calls into the page waiting for their answer, by reply id.
  std::map<int64_t, Waiting> waiting_;
  std::vector<Queued> queued_;
  size_t queuedBytes_ = 0;
  size_t dropped_ = 0;
  std::vector<Lasting> lasting_;
  bool ready_ = false;
  int pagesStarted_ = 0;
  int64_t nextId_ = 1;
  // Counts page loads: a reply kept across one answers nothing.
  uint64_t page_ = 0;
  // What kept replies reach this messenger through; null once it has gone.
  std::shared_ptr<WebMessenger*> self_;
  // Per channel, the methods whose calls carry a secret (test builds,
  // where the traffic is recorded).
  std::map<std::string, std::set<std::string>> secretMethods_;
};

// Script texts, apart for their tests.
std::string jsonString(const char* text);
std::string deliverScript(const char* channel, int64_t id, const uint8_t* data, size_t size);
std::string replyScript(double id, const uint8_t* data, size_t size);

}  // namespace host
