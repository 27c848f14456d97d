#include "HeadlessWindows.h"

namespace ztw::test {

std::unique_ptr<Engine> HeadlessWindowFactory::makeWindow(int64_t id, Pair position, Pair size) {
  auto engine = std::make_unique<HeadlessEngine>();
  made[id] = Made{engine.get(), position, size};
  return engine;
}

HeadlessWindows::HeadlessWindows() = default;
HeadlessWindows::~HeadlessWindows() = default;

HeadlessEngine* HeadlessWindows::engine(int64_t id) {
  if (id == 0) return &main;
  auto it = factory.made.find(id);
  return it == factory.made.end() ? nullptr : it->second.engine;
}

HeadlessEngine::Delivery HeadlessWindows::announce(int64_t id) {
  return engine(id)->call(MultiWindowManager::kCreationChannel, "windowCreated",
                          DataTypesVariant(int32_t(id)));
}

std::vector<std::pair<std::string, DataTypesVariant>> HeadlessWindows::received(
    int64_t id, const std::string& channel) {
  std::vector<std::pair<std::string, DataTypesVariant>> calls;
  for (const HeadlessEngine::Sent& s : engine(id)->sent()) {
    if (s.channel != channel) continue;
    DataTypesVariant::List values = decodeValues(s.bytes);
    calls.emplace_back(values.at(0).getString().c_str(),
                       values.size() > 1 ? values[1] : DataTypesVariant());
  }
  return calls;
}

void HeadlessWindows::clearSent() {
  main.clearSent();
  for (auto& [id, m] : factory.made)
    if (manager.holds(id)) m.engine->clearSent();
}

}  // namespace ztw::test
