#pragma once

namespace entVwr {

class AbApp;

// Makes the address-book modules in their fixed order; each registers with
// the application, which owns it (docs/address-book.md lists the slots).
void createAbModules(AbApp* app);

}  // namespace entVwr
