#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "zitherWrapper/DataTypesVariant.h"
#include "zitherWrapper/EngineSeam.h"

namespace ztw::test {

using Bytes = std::vector<uint8_t>;

// A decoded reply as the interface's codec would see it.
struct DecodedReply {
  enum Kind { kNotHandled, kSuccess, kError } kind = kNotHandled;
  DataTypesVariant result;  // success
  std::string code;         // error
  std::string message;      // error
};

// An interface engine in the test process: no page, everything recorded.
// Messages the native side sends are kept; calls "from the interface" are
// delivered to the registered handler with deliver(). Textures stay
// registered until the test lets them go, as a real engine may hold a frame
// for a while after it was asked to unregister one.
class HeadlessEngine : public Engine,
                       public BinaryMessenger,
                       public TextureRegistry,
                       public PluginRegistry,
                       public PluginRegistrar {
 public:
  struct Sent {
    std::string channel;
    Bytes bytes;
  };
  struct Delivery {
    bool answered = false;
    int replies = 0;
    Bytes reply;
  };

  HeadlessEngine();
  ~HeadlessEngine() override;

  // Engine
  BinaryMessenger& messenger() override { return *this; }
  TextureRegistry& textureRegistry() override { return *this; }
  PluginRegistry& pluginRegistry() override { return *this; }
  bool run(const std::vector<plat::String>& entryArgs) override;
  bool isRunning() const override { return running_; }
  void shutdown() override;

  // BinaryMessenger
  void send(const char* channel, const uint8_t* data, size_t size) override;
  void setMessageHandler(const char* channel, MessageHandler handler) override;
  // Recorded like send(); the reply waits for answerCall().
  void call(const char* channel, const uint8_t* data, size_t size, CallReply reply) override;
  void sendLasting(const void* owner, const std::string& key, const char* channel,
                   const uint8_t* data, size_t size) override;
  void forgetLasting(const void* owner) override;
  void secretMethod(const char* channel, const char* method, bool secret) override;
  // Whether the messenger was told that the method's calls carry a secret.
  bool isSecret(const std::string& channel, const std::string& method) const;

  // Answers the oldest call still waiting (ok false: the page went); false
  // when none waits.
  bool answerCall(bool ok, const Bytes& reply = {});
  size_t waitingCalls() const { return calls_.size(); }
  // What a page that starts afresh would get again, oldest first.
  std::vector<Sent> lasting() const;

  // TextureRegistry
  int64_t registerTexture(EngineTexture* texture) override;
  void markFrameAvailable(int64_t id) override;
  void markFrameDamaged(int64_t id, int32_t x, int32_t y, int32_t width, int32_t height) override;
  void unregisterTexture(int64_t id) override;

  // PluginRegistry and the registrar each plug-in gets
  bool hasPlugin(const char* name) const override { return plugins_.count(name) != 0; }
  PluginRegistrar& registrarFor(const char* name) override;
  TextureRegistry& textures() override { return *this; }
  void* nativeView() override { return view_; }
  // A toolkit view for plug-ins that work on one; none by default.
  void setView(void* view) { view_ = view; }

  // A call from the interface; the not-handled reply when nobody listens.
  Delivery deliver(const std::string& channel, const Bytes& message);
  Delivery call(const std::string& channel, const char* method, const DataTypesVariant& args);
  // The same, for a handler that may answer later: the delivery as its
  // reply leaves it, then and afterwards.
  std::shared_ptr<const Delivery> deliverKept(const std::string& channel, const Bytes& message);
  std::shared_ptr<const Delivery> callKept(const std::string& channel, const char* method,
                                           const DataTypesVariant& args);
  bool hasHandler(const std::string& channel) const { return handlers_.count(channel) != 0; }

  const std::vector<Sent>& sent() const { return sent_; }
  void clearSent() { sent_.clear(); }

  // The engine's copy of a texture's current frame (rows of width * 4 bytes).
  Bytes readFrame(int64_t id) const;
  int framesMarked(int64_t id) const;
  // The rectangles damaged since the last call, x, y, width, height each;
  // a whole frame marked is none.
  std::vector<std::array<int32_t, 4>> takeDamage(int64_t id);
  bool isRegistered(int64_t id) const { return textures_.count(id) != 0; }
  const std::set<int64_t>& unregistering() const { return unregistering_; }
  // Lets go of a texture that is being unregistered: it hears unregistered().
  void letGo(int64_t id);
  void letGoAll();

  const std::vector<plat::String>& entryArgs() const { return entryArgs_; }
  const std::set<std::string>& plugins() const { return plugins_; }

 private:
  void forgetLasting(const void* owner, const std::string& key);

  bool running_ = false;
  std::vector<plat::String> entryArgs_;
  std::map<std::string, MessageHandler> handlers_;
  std::map<std::string, std::set<std::string>> secretMethods_;
  std::vector<Sent> sent_;
  std::vector<CallReply> calls_;
  struct Lasting {
    const void* owner;
    std::string key;
    Sent message;
  };
  std::vector<Lasting> lasting_;
  std::map<int64_t, EngineTexture*> textures_;
  std::map<int64_t, int> frames_;
  std::map<int64_t, std::vector<std::array<int32_t, 4>>> damage_;
  std::set<int64_t> unregistering_;
  int64_t nextTextureId_ = 1;
  std::set<std::string> plugins_;
  void* view_ = nullptr;
};

// Encoding helpers for tests.
Bytes encodeValue(const DataTypesVariant& value);
Bytes encodeCall(const char* method, const DataTypesVariant& args);
// Every value of a message (at least one).
DataTypesVariant::List decodeValues(const Bytes& bytes);
DecodedReply decodeReply(const Bytes& bytes);
Bytes fromHex(const std::string& hex);
std::string toHex(const Bytes& bytes);
// A value as text, for readable comparisons: strings quoted, 64-bit
// integers with "L", byte lists in hexadecimal, lists in [] and maps in {}.
std::string show(const DataTypesVariant& v);

// Checks a transcript file that the interface's tests replay against what
// the native side answers now; with QTM_UPDATE_TRANSCRIPTS=1 it writes the
// file anew first (after a deliberate change).
void expectTranscriptFile(const std::string& path, const std::string& text);

}  // namespace ztw::test
