#include "cmisc/FabModuleAboutDlg.h"

#include "cmisc/CmiscStrings.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "mui/MuAboutDialog.h"
#include "plat/DString.h"
#include "product/Init.h"
#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace cmisc {

void sendAboutToInterface() {
  std::unique_ptr<ztw::CallableChannel> channel =
      ztw::ZitherWrapper::inst().makeCallableChannel(plat::String(FabModuleAboutDlg::kChannel), 0);
  channel->invoke("setHtml", ztw::DataTypesVariant(mui::aboutMarkup().c_str()));
  loc::FmtArgs args(product::versionString());
  plat::DString title(plat::DString::LocFmt{}, LOC_RAW("product_about_fmt"), args.head());
  channel->invoke("setTitle", ztw::DataTypesVariant(title.c_str()));
}

}  // namespace cmisc
