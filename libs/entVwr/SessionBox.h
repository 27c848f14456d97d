#pragma once

#include <cstdint>
#include <memory>

#include "cmisc/MsgBox.h"

namespace vwr {
class CSession;
}

namespace entVwr {

// An OK box over the session's window, titled "<server> - Tessaly Rezuroz";
// null, with a line saying what it was to tell, when none can be shown.
std::unique_ptr<cmisc::MsgBox> sessionBox(vwr::CSession* session, cmisc::MsgBoxCallback* callback,
                                          const char* text, uint32_t icon, const char* what);

}  // namespace entVwr
