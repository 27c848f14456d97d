#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <string>
#include <vector>

#include "plat/String.h"

namespace rfb {
class PixelBufferDataProvider;
}

// What the channel and texture code needs of an interface engine: one engine
// per window. The GTK host and the in-process headless engine both stand
// behind these, so the code above them runs unchanged on either.
namespace ztw {

// Answers one message from the interface; zero bytes is the not-handled
// reply. Copies share the one answer: the first call answers, later ones do
// nothing. A handler answers before it returns, or keeps a copy and answers
// later (from a panel's response, say); when the last copy goes unanswered
// the not-handled reply goes, so the page never waits for ever.
class MessageReply {
 public:
  using Send = std::function<void(const uint8_t* data, size_t size)>;

  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, MessageReply>>>
  MessageReply(F send) : state_(std::make_shared<State>(Send(std::move(send)))) {}

  void operator()(const uint8_t* data, size_t size) const;
  bool answered() const { return state_->answered; }

 private:
  struct State {
    explicit State(Send s) : send(std::move(s)) {}
    ~State();
    Send send;
    bool answered = false;
  };
  std::shared_ptr<State> state_;
};

using MessageHandler =
    std::function<void(const uint8_t* data, size_t size, const MessageReply& reply)>;
// The interface's answer to a message sent with call(): ok is false when the
// engine went (or cannot read answers) before it answered; zero bytes is the
// not-handled reply. Called once, later or at once.
using CallReply = std::function<void(bool ok, const uint8_t* data, size_t size)>;

class BinaryMessenger {
 public:
  virtual ~BinaryMessenger();
  // One message to the interface's handler of the channel; no answer is read.
  virtual void send(const char* channel, const uint8_t* data, size_t size) = 0;
  // Replaces the handler of the channel's calls from the interface; an empty
  // handler removes it, after which calls on the name get the empty reply.
  virtual void setMessageHandler(const char* channel, MessageHandler handler) = 0;
  // A message whose answer is wanted. An engine that reads no answers sends
  // it and ends the call at once as not answered.
  virtual void call(const char* channel, const uint8_t* data, size_t size, CallReply reply);
  // A message that holds state every page of the engine needs (a window's
  // size, a texture, the test gate): sent now, and again to a page that
  // starts afresh in the engine later, until the owner sends a newer one
  // under the same key or forgets its messages. Engines whose page never
  // starts again only send it.
  virtual void sendLasting(const void* owner, const std::string& key, const char* channel,
                           const uint8_t* data, size_t size);
  virtual void forgetLasting(const void* owner) {}
  // The method's calls on the channel carry a secret in their arguments
  // from now on (a callback channel's secret handler), or no longer do; a
  // handler removed from the channel takes its methods along. A messenger
  // that records its traffic for a test leaves those arguments out.
  virtual void secretMethod(const char* channel, const char* method, bool secret) {}
};

// The engine's side of one registered texture.
class EngineTexture {
 public:
  virtual ~EngineTexture();
  // The pixels of the current frame; read only between a frame notice and
  // the texture's unregistration.
  virtual const rfb::PixelBufferDataProvider& source() const = 0;
  // The engine has let the texture go and reads it no more; called on the
  // main thread.
  virtual void unregistered() = 0;
};

class TextureRegistry {
 public:
  virtual ~TextureRegistry();
  // The texture stays with its owner; the engine keeps a pointer until it
  // calls unregistered().
  virtual int64_t registerTexture(EngineTexture* texture) = 0;
  virtual void markFrameAvailable(int64_t id) = 0;
  // Only the rectangle (in texture pixels) of the new frame changed; an
  // engine that cannot repaint part of a texture takes the whole frame.
  virtual void markFrameDamaged(int64_t id, int32_t x, int32_t y, int32_t width, int32_t height) {
    markFrameAvailable(id);
  }
  // Starts letting the texture go; its unregistered() follows, perhaps later.
  virtual void unregisterTexture(int64_t id) = 0;
};

// A plug-in object, kept by the registrar it was registered with.
class Plugin {
 public:
  virtual ~Plugin();
};

// What a plug-in gets from the engine it serves.
class PluginRegistrar {
 public:
  virtual ~PluginRegistrar();
  virtual BinaryMessenger& messenger() = 0;
  virtual TextureRegistry& textures() = 0;
  // The engine's view as the platform toolkit knows it (a GtkWidget on the
  // GTK host); null for an engine without one.
  virtual void* nativeView() { return nullptr; }
  // Keeps the plug-in for the engine's life.
  void keepPlugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }
  // Lets the kept plug-ins go, last kept first; an engine calls it while its
  // messenger is still whole, since plug-ins unhook their channels as they go.
  void dropPlugins();

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

class PluginRegistry {
 public:
  virtual ~PluginRegistry();
  virtual bool hasPlugin(const char* name) const = 0;
  // The registrar for a plug-in of that name, which is then known.
  virtual PluginRegistrar& registrarFor(const char* name) = 0;
};

// One interface engine: started with the entry arguments of its window, shut
// down when the window goes.
class Engine {
 public:
  virtual ~Engine();
  virtual BinaryMessenger& messenger() = 0;
  virtual TextureRegistry& textureRegistry() = 0;
  virtual PluginRegistry& pluginRegistry() = 0;
  // Loads and starts the interface code; false when it cannot run.
  virtual bool run(const std::vector<plat::String>& entryArgs) = 0;
  virtual bool isRunning() const = 0;
  // After this, no message reaches a handler and no texture is read: the
  // engine lets go of every texture it holds, and those being unregistered
  // hear unregistered().
  virtual void shutdown() = 0;
};

}  // namespace ztw
