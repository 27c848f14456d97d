#pragma once

#include "zitherWrapper/DataTypesVariant.h"

namespace plat {
class Configuration;
}
namespace ztw {
class UiChannelHelper;
}

namespace orrinSettings {

// What remote printing will do with the default printer, for the settings
// screens: "requestPrintingInfo" is answered with "printingInfoRes"
// {"disabledText", "infoText"}. Neither the configuration nor the channel is
// owned.
class OrrinOutboundPrinting {
 public:
  OrrinOutboundPrinting(plat::Configuration* config, ztw::UiChannelHelper* channel);
  OrrinOutboundPrinting(const OrrinOutboundPrinting&) = delete;
  OrrinOutboundPrinting& operator=(const OrrinOutboundPrinting&) = delete;

  ztw::DataTypesVariant requestPrintingInfo(const ztw::DataTypesVariant& args);

 private:
  plat::Configuration* config_;
  ztw::UiChannelHelper* channel_;
};

}  // namespace orrinSettings
