/*
 * Serves the application's settings page and the settings dialog of a single device, each over its
 * own pair of channels. An "initConfig" from either builds a fresh bridge over a copy: the live
 * configuration's for the page, the record's for a device. Changes come back through a saver,
 * which writes the file and then the live configuration, or hands the record to the view. The two
 * forget handlers go past the savers and act at once on the password store and the view.
 */
#include "entVwr/FabModuleOutboundSettings.h"

#include "ab/ServerRecView.h"
#include "entVwr/AbApp.h"
#include "entVwr/OrrinMasterPassword.h"
#include "entVwr/PasswordStoreMgr.h"
#include "orrinSettings/OrrinConnSettings.h"
#include "orrinSettings/OrrinLogSettings.h"
#include "orrinSettings/OrrinOutboundPrinting.h"
#include "orrinSettings/OrrinRecordingSettings.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/Uuid.h"
#include "qvutil/ConfigStore.h"
#include "vwr/ServerRec.h"
#include "vwr/Syncable.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("FabModuleOutboundSettings");

using V = ztw::DataTypesVariant;

// The settings page's priority: the user's own configuration file.
constexpr int kAppPriority = 10;

// A part whose constructor throws a plat::Exception is logged and left null, so the other parts of
// the page still come up.
template <typename T, typename... A>
std::unique_ptr<T> madeOrLogged(const char* what, A&&... args) {
  try {
    return std::make_unique<T>(std::forward<A>(args)...);
  } catch (plat::Exception& e) {
    vlog.error("No %s on the settings page: %s", what, e.msg());
    return nullptr;
  }
}

}  // namespace

void SaveAppSettings::saveSettings(plat::Configuration& config) {
  qvutil::ConfigStoreFile* store = qvutil::ConfigStoreFile::instance();
  if (!store) throw plat::Exception("No configuration store to save the settings in");
  // The merge would keep the line of a value the page has since unset (a
  // setting reset, PasswordStore back to its default): the next start
  // would read it again. Those lines go in the same write.
  std::vector<plat::String> unset;
  for (plat::ConfigIterator it(live_); it; it.next()) {
    // Only a value the live configuration holds at this priority can have left a line behind. If
    // PasswordStore has one there and the edited copy does not, its name goes into `unset`; a
    // parameter the edited copy lacks altogether is left alone.
    if (!it->hasValueAt(kAppPriority)) continue;
    const plat::ConfigParameter* edited = config.find(it->getName(), true);
    if (edited && !edited->hasValueAt(kAppPriority)) unset.emplace_back(it->getName());
  }
  // The file comes first: if writing it throws, the live configuration has not been touched and
  // its owners hear of no change.
  store->saveAll(&config, kAppPriority, unset);
  live_->copyParams(config, false, true);
}

void SaveConnSettings::saveSettings(plat::Configuration& config) {
  // The values go into the saver's own record copy, and addUserRec is what brings them to the
  // view. Its refusal becomes an exception, so that it does not pass for a save.
  vwr::Syncable::updateFromConfiguration(*record_, config,
                                         orrinSettings::OrrinConnSettings::kPriority);
  if (!view_->addUserRec(*record_)) throw plat::Exception("The device's settings were not saved");
}

// live_ is the first member declared, so the later initialisers can read it with the null case
// already settled. They must use live_, not the parameter `live`, which may be null.
FabModuleOutboundSettings::FabModuleOutboundSettings(AbApp* app, plat::Configuration* live)
    : AbModule(app),
      live_(live ? live : plat::Configuration::global()),
      edited_(*live_),
      appSaver_(live_),
      outbound_(std::make_unique<ztw::UiChannelHelper>(plat::String(kOutbound),
                                                       plat::String(kOutboundCb))),
      conn_(std::make_unique<ztw::UiChannelHelper>(plat::String(kConn), plat::String(kConnCb))) {
  outbound_->addHandler("initConfig", [this](const V&) { return initConfig(); });
  outbound_->addHandler("forgetAllSensitiveData",
                        [this](const V&) { return forgetAllSensitiveData(); });
  conn_->addHandler("initConfig", [this](const V& a) { return initConnConfig(a); });
  conn_->addHandler("forgetSensitiveData", [this](const V& a) { return forgetSensitiveData(a); });
  logs_ = madeOrLogged<orrinSettings::OrrinLogSettings>("log location", live_, outbound_.get());
  recording_ = madeOrLogged<orrinSettings::OrrinRecordingSettings>("recording folder", live_,
                                                                   outbound_.get());
  printing_ =
      madeOrLogged<orrinSettings::OrrinOutboundPrinting>("printing", live_, outbound_.get());
  master_ = std::make_unique<OrrinMasterPassword>(live_, &edited_, &app_->passwords(), &appSaver_,
                                                  outbound_.get());
}

FabModuleOutboundSettings::~FabModuleOutboundSettings() {
  // Whatever holds handlers goes before the channels.
  master_.reset();
  printing_.reset();
  recording_.reset();
  logs_.reset();
  // The bridge was given the address of connSaver_'s object, so it goes before the saver does.
  connBridge_.reset();
  bridge_.reset();
  connSaver_.reset();
  conn_.reset();
  outbound_.reset();
}

V FabModuleOutboundSettings::initConfig() {
  // Assigned in place because the master password part and the bridge were given this object's
  // address. Edits that were not saved since the last opening are dropped here.
  edited_ = *live_;
  // The new bridge takes over the handlers before the old one goes.
  auto fresh = std::make_unique<orrinSettings::OrrinSettings>(&edited_, outbound_.get(), &appSaver_,
                                                              this, kAppPriority, false);
  orrinSettings::OrrinRecordingSettings::guardStorageFolder(*fresh);
  bridge_ = std::move(fresh);
  // Sent last, when the new bridge is in place to answer what the page asks next.
  outbound_->invoke("configReady", V());
  return V();
}

V FabModuleOutboundSettings::forgetAllSensitiveData() {
  app_->passwords().store().clear(false);
  app_->view().dropAllThumbnails();
  return V();
}

plat::SharedPtr<vwr::ServerRec> FabModuleOutboundSettings::recordOf(const V& args) {
  plat::Uuid uuid;
  plat::Uuid::parse(uuid, args.getString().get());
  vwr::ServerRecPtr record = app_->view().getRec(uuid);
  if (!record) throw plat::Exception(1, "No device %s", args.getString().get());
  // A new object, so that edits stay out of the view's own record until addUserRec is called with
  // the copy.
  return plat::SharedPtr<vwr::ServerRec>(new vwr::ServerRec(*record));
}

V FabModuleOutboundSettings::initConnConfig(const V& args) {
  plat::SharedPtr<vwr::ServerRec> copy = recordOf(args);
  auto saver = std::make_unique<SaveConnSettings>(copy, &app_->view());
  auto fresh = std::make_unique<orrinSettings::OrrinConnSettings>(copy, conn_.get(), *live_,
                                                                  saver.get(), false);
  // The bridge is replaced first: the old one is destroyed while the saver it points to still
  // exists. Both new objects are made beforehand, so if a constructor throws, these members keep
  // the earlier pair.
  connBridge_ = std::move(fresh);
  connSaver_ = std::move(saver);
  return V();
}

V FabModuleOutboundSettings::forgetSensitiveData(const V& args) {
  plat::SharedPtr<vwr::ServerRec> copy = recordOf(args);
  // Password and thumbnail are each kept in two places, in the record and in the password store or
  // the view, and both have to be cleared. The cleared copy then replaces the saved record through
  // addUserRec.
  copy->clearPassword();
  copy->clearThumbnail();
  app_->passwords().store().remove(PasswordStoreMgr::entryName(copy->uuid).get());
  app_->view().dropThumbnail(copy->uuid);
  app_->view().addUserRec(*copy);
  return V();
}

}  // namespace entVwr
