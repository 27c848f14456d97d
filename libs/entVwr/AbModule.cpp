#include "entVwr/AbModule.h"

#include "entVwr/AbApp.h"

namespace entVwr {

AbModule::AbModule(AbApp* app) : app_(app) { app_->addRemModule(this, true); }

// A module whose own constructor failed must not stay on the list.
AbModule::~AbModule() { app_->addRemModule(this, false); }

}  // namespace entVwr
