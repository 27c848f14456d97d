#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zitherWrapper/EngineSeam.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _JSCValue JSCValue;
typedef struct _GCancellable GCancellable;

namespace host {

// One window's messenger: the page posts {channel, id, data} (or
// {reply, data} for an answer to us, {ready: true} once it runs) to the
// script message handler kHandlerName; we call into the page through its
// global kPageMessenger with deliver(channel, id, data) and reply(id, data).
// Data is Base64 of the channel value encoding.
class WebMessenger : public ztw::BinaryMessenger {
 public:
  static constexpr const char* kHandlerName = "qtm";
  static constexpr const char* kPageMessenger = "qtmMessenger";
  // Larger messages are refused before anything is allocated for them.
  static constexpr size_t kMaxMessage = 64u << 20;

  // The answer to a call into the page; ok is false when the page went
  // before it answered.
  using CallReply = std::function<void(bool ok, const uint8_t* data, size_t size)>;

  // view and calls (the window's cancellable) outlive the messenger.
  WebMessenger(WebKitWebView* view, GCancellable* calls);
  ~WebMessenger() override;
  WebMessenger(const WebMessenger&) = delete;
  WebMessenger& operator=(const WebMessenger&) = delete;

  void send(const char* channel, const uint8_t* data, size_t size) override;
  void setMessageHandler(const char* channel, ztw::MessageHandler handler) override;
  // A message to the page whose answer is wanted.
  void call(const char* channel, const uint8_t* data, size_t size, CallReply reply);

  // Page life: calls into the page wait until the page says it runs
  // ({ready: true}), then go in order. The load's end is not enough: the
  // page's module script may run after it, and a call delivered before the
  // page's messenger exists would be lost.
  void pageLoading();
  // Calls made while no page was ready go now, in order.
  void pageReady();
  // One script message from the page.
  void received(JSCValue* message);

  size_t waitingCalls() const { return waiting_.size(); }

 private:
  void deliver(const char* channel, int64_t id, const uint8_t* data, size_t size);
  void runScript(std::string script);
  void endWaitingCalls();
  void dispatch(const std::string& channel, double id, const std::vector<uint8_t>& bytes);

  WebKitWebView* view_;
  GCancellable* calls_;
  std::map<std::string, ztw::MessageHandler> handlers_;
  // Calls into the page waiting for their answer, by reply id.
  std::map<int64_t, CallReply> waiting_;
  std::vector<std::string> queued_;
  bool ready_ = false;
  int64_t nextId_ = 1;
  // Counts page loads: a reply kept across one answers nothing.
  uint64_t page_ = 0;
  // What kept replies reach this messenger through; null once it has gone.
  std::shared_ptr<WebMessenger*> self_;
};

// Script texts, apart for their tests.
std::string jsonString(const char* text);
std::string deliverScript(const char* channel, int64_t id, const uint8_t* data, size_t size);
std::string replyScript(double id, const uint8_t* data, size_t size);

}  // namespace host
