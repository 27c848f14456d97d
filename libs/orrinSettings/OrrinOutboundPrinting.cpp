#include "orrinSettings/OrrinOutboundPrinting.h"

#include <optional>
#include <string>

#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "os/HostInfo.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "print/Cups.h"
#include "print/PrintStrings.h"
#include "print/PrinterIniProxy.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace orrinSettings {

namespace {

print::RegisterStrings gRegister;

using V = ztw::DataTypesVariant;

bool changeServerDefault(plat::Configuration* config) {
  auto* p = dynamic_cast<plat::BoolParameter*>(config->find("ChangeServerDefaultPrinter", true));
  if (!p) throw plat::Exception(1, "Parameter %s not found", "ChangeServerDefaultPrinter");
  return *p;
}

}  // namespace

OrrinOutboundPrinting::OrrinOutboundPrinting(plat::Configuration* config,
                                             ztw::UiChannelHelper* channel)
    : config_(config), channel_(channel) {
  channel_->addHandler("requestPrintingInfo",
                       [this](const V& a) { return requestPrintingInfo(a); });
}

V OrrinOutboundPrinting::requestPrintingInfo(const V&) {
  plat::String info;
  if (cups::isAvailable()) {
    std::optional<std::string> printer;
    {
      cups::Dests dests;
      printer = dests.defaultOrFirstName();
    }
    if (!printer) {
      info = plat::String(LOC_TEXT("print_coptionsprint_no_default_info"));
    } else {
      const plat::String suggested =
          print::suggestedPrinterName(printer->c_str(), os::getLocalHostName().get());
      loc::FmtArgs args(suggested.get());
      loc::formatArgs(info,
                      changeServerDefault(config_)
                          ? LOC_RAW("print_coptionsprint_enabled_default_info")
                          : LOC_RAW("print_coptionsprint_enabled_info"),
                      args.head());
    }
  } else {
    info = plat::String(LOC_TEXT("print_coptionsprint_unavailable_cups_info"));
  }
  V::Map result;
  result.emplace(V("disabledText"), V(plat::String(LOC_TEXT("print_coptionsprint_disabled_info"))));
  result.emplace(V("infoText"), V(info));
  channel_->invoke("printingInfoRes", V(std::move(result)));
  return V();
}

}  // namespace orrinSettings
