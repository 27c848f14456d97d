#include "entVwr/SessionBox.h"

#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "vwr/CSession.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("SessionBox");

}  // namespace

std::unique_ptr<cmisc::MsgBox> sessionBox(vwr::CSession* session, cmisc::MsgBoxCallback* callback,
                                          const char* text, uint32_t icon, const char* what) {
  const auto& rec = session->serverRec();
  plat::String name(rec ? rec->displayName().c_str() : "");
  loc::FmtArgs args(name.c_str());
  plat::DString title(plat::DString::LocFmt{}, LOC_RAW("entVwr_connectingdlg_title"), args.head());
  try {
    return cmisc::MsgBoxFactory::create(session, callback, text, cmisc::MsgBox::kOk | icon,
                                        title.c_str());
  } catch (const plat::Exception& e) {
    vlog.error("Cannot say %s: %s", what, e.msg());
    return nullptr;
  }
}

}  // namespace entVwr
