/*
 * Holds the answer-once state of message replies, the defaults for messengers that read no answers
 * or keep no lasting messages, and the teardown order of plug-ins.
 */
#include "zitherWrapper/EngineSeam.h"

namespace ztw {

void MessageReply::operator()(const uint8_t* data, size_t size) const {
  if (state_->answered) return;
  // Set before sending, so a send that throws or calls back into a copy cannot cause a second
  // answer.
  state_->answered = true;
  if (state_->send) state_->send(data, size);
}

MessageReply::State::~State() {
  if (answered || !send) return;
  // Nothing may leave a destructor; a messenger that cannot answer any
  // more has nobody waiting.
  try {
    send(nullptr, 0);
  } catch (...) {
  }
}

BinaryMessenger::~BinaryMessenger() = default;

void BinaryMessenger::call(const char* channel, const uint8_t* data, size_t size, CallReply reply) {
  send(channel, data, size);
  if (reply) reply(false, nullptr, 0);
}

void BinaryMessenger::sendLasting(const void*, const std::string&, const char* channel,
                                  const uint8_t* data, size_t size) {
  send(channel, data, size);
}

EngineTexture::~EngineTexture() = default;
TextureRegistry::~TextureRegistry() = default;
Plugin::~Plugin() = default;
PluginRegistrar::~PluginRegistrar() { dropPlugins(); }

// Popping one by one fixes the last-first order, which the vector's own clearing does not promise.
void PluginRegistrar::dropPlugins() {
  while (!plugins_.empty()) plugins_.pop_back();
}
PluginRegistry::~PluginRegistry() = default;
Engine::~Engine() = default;

}  // namespace ztw
