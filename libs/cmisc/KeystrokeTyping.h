#pragma once

#include <cstdint>
#include <vector>

namespace vwr {
class CSession;
}

namespace cmisc {

// An enable parameter of the typing helpers: 1 always, 2 while the server
// shows its logon desktop, 0 never.
bool keystrokesEnabled(vwr::CSession& session, const char* param);
// Each keysym pressed and released at once, in order.
void typeKeysyms(vwr::CSession& session, const std::vector<uint32_t>& keysyms);

}  // namespace cmisc
