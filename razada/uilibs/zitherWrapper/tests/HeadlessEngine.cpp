#include "HeadlessEngine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "plat/BinToHex.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/PixelBufferDataProvider.h"
#include "zitherWrapper/ChannelMessages.h"
#include "zitherWrapper/StandardCodecSerializer.h"

namespace ztw::test {

HeadlessEngine::HeadlessEngine() = default;
// Plug-ins unhook their channels from this engine as they go.
HeadlessEngine::~HeadlessEngine() { dropPlugins(); }

bool HeadlessEngine::run(const std::vector<plat::String>& entryArgs) {
  entryArgs_ = entryArgs;
  running_ = true;
  return true;
}

void HeadlessEngine::shutdown() {
  // A closed engine delivers nothing more and reads no texture again; what
  // was being unregistered is let go.
  running_ = false;
  handlers_.clear();
  letGoAll();
  textures_.clear();
}

void HeadlessEngine::send(const char* channel, const uint8_t* data, size_t size) {
  sent_.push_back(Sent{channel, Bytes(data, data + size)});
}

void HeadlessEngine::call(const char* channel, const uint8_t* data, size_t size, CallReply reply) {
  send(channel, data, size);
  calls_.push_back(std::move(reply));
}

bool HeadlessEngine::answerCall(bool ok, const Bytes& reply) {
  if (calls_.empty()) return false;
  CallReply r = std::move(calls_.front());
  calls_.erase(calls_.begin());
  if (r) r(ok, reply.data(), reply.size());
  return true;
}

void HeadlessEngine::sendLasting(const void* owner, const std::string& key, const char* channel,
                                 const uint8_t* data, size_t size) {
  forgetLasting(owner, key);
  lasting_.push_back(Lasting{owner, key, Sent{channel, Bytes(data, data + size)}});
  send(channel, data, size);
}

void HeadlessEngine::forgetLasting(const void* owner) {
  std::erase_if(lasting_, [owner](const Lasting& l) { return l.owner == owner; });
}

void HeadlessEngine::forgetLasting(const void* owner, const std::string& key) {
  std::erase_if(lasting_, [&](const Lasting& l) { return l.owner == owner && l.key == key; });
}

std::vector<HeadlessEngine::Sent> HeadlessEngine::lasting() const {
  std::vector<Sent> out;
  for (const Lasting& l : lasting_) out.push_back(l.message);
  return out;
}

void HeadlessEngine::setMessageHandler(const char* channel, MessageHandler handler) {
  if (handler) {
    handlers_[channel] = std::move(handler);
  } else {
    handlers_.erase(channel);
    secretMethods_.erase(channel);
  }
}

void HeadlessEngine::secretMethod(const char* channel, const char* method, bool secret) {
  if (secret)
    secretMethods_[channel].insert(method);
  else
    secretMethods_[channel].erase(method);
}

bool HeadlessEngine::isSecret(const std::string& channel, const std::string& method) const {
  auto it = secretMethods_.find(channel);
  return it != secretMethods_.end() && it->second.count(method) != 0;
}

HeadlessEngine::Delivery HeadlessEngine::deliver(const std::string& channel, const Bytes& message) {
  return *deliverKept(channel, message);
}

std::shared_ptr<const HeadlessEngine::Delivery> HeadlessEngine::deliverKept(
    const std::string& channel, const Bytes& message) {
  auto d = std::make_shared<Delivery>();
  auto it = handlers_.find(channel);
  if (it == handlers_.end()) {
    d->answered = true;
    d->replies = 1;
    return d;
  }
  // The handler may remove itself while it runs.
  MessageHandler handler = it->second;
  {
    MessageReply reply([d](const uint8_t* data, size_t size) {
      d->answered = true;
      d->replies++;
      d->reply.assign(data, data + size);
    });
    handler(message.data(), message.size(), reply);
  }
  return d;
}

HeadlessEngine::Delivery HeadlessEngine::call(const std::string& channel, const char* method,
                                              const DataTypesVariant& args) {
  return deliver(channel, encodeCall(method, args));
}

std::shared_ptr<const HeadlessEngine::Delivery> HeadlessEngine::callKept(
    const std::string& channel, const char* method, const DataTypesVariant& args) {
  return deliverKept(channel, encodeCall(method, args));
}

int64_t HeadlessEngine::registerTexture(EngineTexture* texture) {
  int64_t id = nextTextureId_++;
  textures_[id] = texture;
  return id;
}

void HeadlessEngine::markFrameAvailable(int64_t id) {
  if (textures_.count(id)) frames_[id]++;
}

void HeadlessEngine::markFrameDamaged(int64_t id, int32_t x, int32_t y, int32_t width,
                                      int32_t height) {
  if (!textures_.count(id)) return;
  frames_[id]++;
  damage_[id].push_back({x, y, width, height});
}

std::vector<std::array<int32_t, 4>> HeadlessEngine::takeDamage(int64_t id) {
  return std::exchange(damage_[id], {});
}

void HeadlessEngine::unregisterTexture(int64_t id) {
  if (textures_.count(id)) unregistering_.insert(id);
}

Bytes HeadlessEngine::readFrame(int64_t id) const {
  auto it = textures_.find(id);
  if (it == textures_.end()) throw std::logic_error("no such texture");
  const rfb::PixelBufferDataProvider& src = it->second->source();
  plat::Point size = src.size();
  size_t n = static_cast<size_t>(size.x) * static_cast<size_t>(size.y) * 4;
  return n ? Bytes(src.data(), src.data() + n) : Bytes();
}

int HeadlessEngine::framesMarked(int64_t id) const {
  auto it = frames_.find(id);
  return it == frames_.end() ? 0 : it->second;
}

void HeadlessEngine::letGo(int64_t id) {
  if (!unregistering_.erase(id)) return;
  auto it = textures_.find(id);
  EngineTexture* texture = it->second;
  textures_.erase(it);
  texture->unregistered();  // may delete the texture: touched no more
}

void HeadlessEngine::letGoAll() {
  std::set<int64_t> ids = unregistering_;
  for (int64_t id : ids) letGo(id);
}

PluginRegistrar& HeadlessEngine::registrarFor(const char* name) {
  plugins_.insert(name);
  return *this;
}

Bytes encodeValue(const DataTypesVariant& value) {
  rdr::MemOutStream out;
  StandardCodecSerializer::GetInstance().WriteValue(value, out);
  return Bytes(out.data(), out.data() + out.length());
}

Bytes encodeCall(const char* method, const DataTypesVariant& args) {
  rdr::MemOutStream out;
  writeMethodCall(out, plat::String(method), args);
  return Bytes(out.data(), out.data() + out.length());
}

DataTypesVariant::List decodeValues(const Bytes& bytes) {
  rdr::MemInStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  DataTypesVariant::List values;
  do {
    values.push_back(StandardCodecSerializer::GetInstance().ReadValue(in));
  } while (!in.atEnd());
  return values;
}

DecodedReply decodeReply(const Bytes& bytes) {
  DecodedReply r;
  if (bytes.empty()) return r;
  rdr::MemInStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  const StandardCodecSerializer& codec = StandardCodecSerializer::GetInstance();
  uint8_t envelope = in.readU8();
  if (envelope == 0) {
    r.kind = DecodedReply::kSuccess;
    r.result = codec.ReadValue(in);
  } else {
    r.kind = DecodedReply::kError;
    r.code = codec.ReadValue(in).getString().c_str();
    DataTypesVariant message = codec.ReadValue(in);
    if (!message.isNull()) r.message = message.getString().c_str();
    codec.ReadValue(in);
  }
  if (!in.atEnd()) throw std::runtime_error("bytes after the reply");
  return r;
}

Bytes fromHex(const std::string& hex) {
  Bytes out;
  std::string digits;
  for (char c : hex)
    if (!isspace(static_cast<unsigned char>(c))) digits += c;
  if (digits.size() % 2) throw std::invalid_argument("odd hex");
  for (size_t i = 0; i < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

std::string toHex(const Bytes& bytes) {
  std::string s;
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    s += buf;
  }
  return s;
}

std::string show(const DataTypesVariant& v) {
  switch (v.kind()) {
    case DataTypesVariant::kNull:
      return "null";
    case DataTypesVariant::kBool:
      return v.getBool() ? "true" : "false";
    case DataTypesVariant::kInt32:
      return std::to_string(v.getInt32());
    case DataTypesVariant::kInt64:
      return std::to_string(v.getInt64()) + "L";
    case DataTypesVariant::kString:
      return "\"" + std::string(v.getString().c_str()) + "\"";
    case DataTypesVariant::kByteList: {
      const DataTypesVariant::ByteList& b = v.getByteList();
      return "bytes:" + std::string(plat::binToHex(b.size(), b.data()).c_str());
    }
    case DataTypesVariant::kList: {
      std::string out = "[";
      for (const DataTypesVariant& e : v.getList()) out += (out.size() > 1 ? ", " : "") + show(e);
      return out + "]";
    }
    case DataTypesVariant::kMap: {
      std::string out = "{";
      for (const auto& [k, e] : v.getMap())
        out += (out.size() > 1 ? ", " : "") + show(k) + ": " + show(e);
      return out + "}";
    }
    default:
      return "kind " + std::to_string(int(v.kind()));
  }
}

void expectTranscriptFile(const std::string& path, const std::string& text) {
  if (const char* update = std::getenv("QTM_UPDATE_TRANSCRIPTS"); update && *update == '1')
    std::ofstream(path, std::ios::binary) << text;
  std::ifstream in(path, std::ios::binary);
  std::stringstream stored;
  stored << in.rdbuf();
  EXPECT_EQ(stored.str(), text) << path
                                << " differs from what the native side answers now; after a "
                                   "deliberate change, run this test with QTM_UPDATE_TRANSCRIPTS=1";
}

}  // namespace ztw::test
