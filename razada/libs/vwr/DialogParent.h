#pragma once

#include <functional>

namespace vwr {

class CSession;

// The native window a session's dialogs and notices go over (a GtkWindow*
// here): the application says which, as only it knows the session's
// window. Without a hook, or for a session it has no window for, null, and
// a dialog stands alone.
using DialogParentHook = std::function<void*(CSession*)>;
void setDialogParentHook(DialogParentHook hook);
void* getDialogParent(CSession* session);

}  // namespace vwr
