#include "print/gtk/CFeaturePrinting.h"

#include <memory>

#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "print/PrintStrings.h"
#include "print/gtk/CModulePrint.h"
#include "vwr/CSession.h"

namespace print {

namespace {

RegisterStrings gStrings;

struct ParamDef {
  const char* name;
  const char* desc;
};
constexpr ParamDef kParams[] = {
    {"EnableRemotePrinting", "print_c_param_enableremoteprinting"},
    {"ChangeServerDefaultPrinter", "print_c_param_changeserverdefaultprinter"},
    {"ScalePrintOutput", "print_c_param_scaleprintoutput"},
};

}  // namespace

CFeaturePrinting::CFeaturePrinting(vwr::CFeatureMgr* manager)
    : vwr::CFeature("Printing", manager) {}

CFeaturePrinting::~CFeaturePrinting() = default;

void CFeaturePrinting::registerParameters(plat::Configuration& config) {
  for (const ParamDef& p : kParams) config.newBoolParam(p.name, p.desc, true);
}

void CFeaturePrinting::createModule(vwr::CSession* session) {
  // A session's own registry starts without these: each takes the value the
  // session was made with, else the application's, and over those its
  // record's (the session copied the record before they existed).
  plat::Configuration& config = session->config();
  for (const ParamDef& p : kParams) {
    if (config.find(p.name)) continue;
    config.newBoolParam(p.name, p.desc, true);
    const plat::ConfigParameter* source = session->creationConfig().find(p.name);
    if (!source) source = plat::Configuration::global()->find(p.name);
    if (source) config.find(p.name)->copyValues(*source);
    session->applyRecordField(p.name);
  }
  registerModule(std::make_unique<CModulePrint>(session));
}

}  // namespace print
