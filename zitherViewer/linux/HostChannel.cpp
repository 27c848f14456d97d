#include "HostChannel.h"

#include "plat/Exception.h"

namespace host {

std::unique_ptr<ztw::CallbackChannelImpl> makeHostChannel(const char* name,
                                                          ztw::BinaryMessenger& messenger,
                                                          ztw::TextureRegistry* textures) {
  auto link = std::make_shared<ztw::EngineLink>();
  link->messenger = &messenger;
  link->textures = textures;
  return std::make_unique<ztw::CallbackChannelImpl>(plat::String(name), link);
}

const ztw::DataTypesVariant* findArg(const ztw::DataTypesVariant& args, const char* key) {
  if (args.kind() != ztw::DataTypesVariant::kMap) return nullptr;
  const ztw::DataTypesVariant::Map& map = args.getMap();
  auto it = map.find(ztw::DataTypesVariant(key));
  return it == map.end() ? nullptr : &it->second;
}

plat::String stringArg(const ztw::DataTypesVariant& args, const char* key, bool optional) {
  const ztw::DataTypesVariant* v = findArg(args, key);
  if ((!v || v->isNull()) && optional) return plat::String("");
  if (!v || v->kind() != ztw::DataTypesVariant::kString)
    throw plat::ExceptionFmt("The argument %s is not a string", key);
  return v->getString();
}

}  // namespace host
