/*
 * Keeps one process-wide factory and sends requests for message boxes through it. A box is made
 * only after the factory is known to exist and the session, if given, has been told that its user
 * is being asked.
 */
#include "cmisc/MsgBox.h"

#include "plat/Exception.h"
#include "vwr/CSession.h"

namespace cmisc {

namespace {
MsgBoxFactory* gFactory = nullptr;
}

MsgBoxCallback::~MsgBoxCallback() = default;
MsgBox::~MsgBox() = default;
MsgBoxFactory::~MsgBoxFactory() {
  // A factory that has been replaced can be destroyed later without unhooking its successor.
  if (gFactory == this) gFactory = nullptr;
}

void MsgBoxFactory::install(MsgBoxFactory* factory) { gFactory = factory; }

MsgBoxFactory* MsgBoxFactory::installed() { return gFactory; }

std::unique_ptr<MsgBox> MsgBoxFactory::create(vwr::CSession* session, MsgBoxCallback* callback,
                                              const char* text, uint32_t style, const char* title) {
  if (!gFactory) throw plat::Exception("No message box factory");
  if (session) session->userAsked();
  return gFactory->make(session, callback, text, style, title);
}

}  // namespace cmisc
