#include "entVwr/FabModuleServerBridge.h"

#include "zitherSui/ZitherServerBridge.h"

namespace entVwr {

FabModuleServerBridge::FabModuleServerBridge(AbApp* app)
    : AbModule(app), bridge_(std::make_unique<zitherSui::ZitherServerBridge>()) {}

FabModuleServerBridge::~FabModuleServerBridge() = default;

}  // namespace entVwr
