#include "entVwr/OrrinAbApp.h"

#include "entVwr/OrrinMasterPassword.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("OrrinAbApp");

const plat::String& textArg(const ztw::DataTypesVariant& args) { return args.getString(); }

}  // namespace

OrrinAbApp::OrrinAbApp(Options options) : AbApp(std::move(options)) {
  masterPrompt_ = std::make_unique<OrrinGetMasterPassword>();
  connector().setGetter(masterPrompt_.get());
  channels_ = std::make_unique<ztw::UiChannelHelper>(plat::String(kAppChannel),
                                                     plat::String(kAppCbChannel));
  channels_->addHandler("deviceConnect", [this](const ztw::DataTypesVariant& args) {
    const plat::String& text = textArg(args);
    vlog.info("Connecting to server.");
    plat::Uuid uuid;
    plat::Uuid::parse(uuid, text.c_str());
    vwr::ServerRecPtr record = view().getRec(uuid);
    // The page lists what the view holds: a record it no longer has was
    // removed meanwhile, and there is nothing to connect to.
    if (!record) throw plat::ExceptionFmt("No record %s", uuid.toString(true).c_str());
    connectRec(*record);
    return ztw::DataTypesVariant();
  });
  channels_->addHandler("hostStringConnect", [this](const ztw::DataTypesVariant& args) {
    const plat::String& text = textArg(args);
    vlog.info("Connecting to server.");
    // A saved computer's address connects that record, with its settings
    // and saved password, rather than a blank copy of it.
    if (vwr::ServerRecPtr saved = findUserRecByAddress(text.c_str())) {
      connectRec(*saved);
      return ztw::DataTypesVariant();
    }
    vwr::ServerRecPtr record(new vwr::ServerRec);
    record->setHost(text.c_str());
    record->ensureUuid();
    connector().connect(record);
    return ztw::DataTypesVariant();
  });
  startModules();
}

OrrinAbApp::~OrrinAbApp() {
  // The page's calls stop before any module goes.
  channels_.reset();
  // Nothing asks the prompt once it goes.
  connector().setGetter(nullptr);
  masterPrompt_.reset();
}

void OrrinAbApp::browsedRecsChanged() { send("reloadDeviceList"); }

void OrrinAbApp::userRecsChanged() { send("reloadDeviceList"); }

void OrrinAbApp::toFront() { send("fg"); }

void OrrinAbApp::send(const char* method) {
  if (channels_) channels_->invoke(method, ztw::DataTypesVariant());
}

}  // namespace entVwr
