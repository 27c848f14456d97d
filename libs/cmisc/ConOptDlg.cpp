#include "cmisc/ConOptDlg.h"

#include <strings.h>

#include <cstring>

#include "cmisc/CmiscStrings.h"
#include "cmisc/ConOptSections.h"
#include "http/UserAgent.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuMessageBox.h"
#include "mui/Mui.h"
#include "plat/ConfigParameter.h"
#include "plat/DisplayParams.h"
#include "plat/LogSrc.h"

namespace cmisc {

namespace {

RegisterMessages gRegister;
plat::LogSrc vlog("ConOptDlg");

constexpr const char* kHelpPath = "/docs/viewer-parameter-ref.html#viewer-$PARAM_NAME";

bool defaultAsk(mui::MuDialog* parent, const char* text, bool question, const char* yes,
                const char* no) {
  // Question icon with OK and Cancel, or the warning badge with OK.
  const uint32_t kind = question ? 33 : 48;
  mui::MuMessageBox box(mui::MuMessageBox::PlainText{}, parent, text, kind, nullptr, nullptr, true,
                        parent ? parent->nativeWindow() : nullptr);
  if (mui::MuButtonBar* bar = box.buttonBar()) {
    if (yes)
      if (mui::MuButton* b = bar->button(mui::MuButtonBar::kOk, nullptr)) b->setLabel(yes);
    if (no)
      if (mui::MuButton* b = bar->button(mui::MuButtonBar::kCancel, nullptr)) b->setLabel(no);
  }
  return box.show(true);
}

}  // namespace

mui::Size ConOptDlg::initialSize() {
  const int32_t factor = plat::textSizeFactor.getInt();
  return {mui::unitsToPixels(960 * factor / 100), mui::unitsToPixels(1280 * factor / 100)};
}

plat::String ConOptDlg::titleText() const {
  plat::String name = working_.displayName();
  plat::String title;
  if (name.get() && *name.get()) {
    loc::FmtArgs args(name);
    loc::formatArgs(title, LOC_RAW("cmisc_co_title"), args.head());
  } else {
    title = plat::String(LOC_TEXT("cmisc_co_title_new_connection"));
  }
  return title;
}

ConOptDlg::ConOptDlg(const plat::SharedPtr<vwr::ServerRec>& record,
                     const plat::Configuration& config, LabelSource* labels,
                     ConOptDlgCallback* callback, void* nativeParent, rfb::Point desktopSize,
                     int32_t surface, uint32_t dialogStyle)
    : ConfigDlg("conOpt", "", initialSize(), kTabs, dialogStyle, nullptr, nativeParent, kPriority),
      shared_(record),
      working_(*record),
      labels_(labels),
      callback_(callback),
      config_(config),
      ask_(defaultAsk) {
  dialog()->setTitle(titleText().c_str());
  vwr::Syncable::copyToConfiguration(working_, config_, int(kPriority));
  setConfiguration(&config_);
  if (mui::MuButton* apply = buttons()->button(mui::MuButtonBar::kApply, nullptr))
    apply->setShown(false);

  if (!callback_->isIncoming()) {
    auto* info = new ConOptInfo(this, &working_, callback_);
    if (labels_) {
      labelIds_ = working_.labels;
      new ConOptLabels(info, labels_, &working_, &labelIds_, &newLabelNames_);
    }
    new ConOptSecurity(info, &working_, callback_);
    new ConOptPrivacy(info, this, &working_, callback_);
  }
  auto* settings =
      new muimisc::ConfigSection(this, "settings", LOC_TEXT("cmisc_co_settings_title"));
  new ConOptGeneral(settings);
  new ConOptScaling(settings, desktopSize, surface);
  new ConOptKeys(settings);

  expert_ = new muimisc::ExpertSection(this, "expert", nullptr);
  expert_->setHelpLinkTemplate(http::productUri(kHelpPath).c_str());
  expert_->setOwnValueIsModification(true);
  expert_->setIgnoreCallback(this);
}

ConOptDlg::~ConOptDlg() {
  // The pages point into the working record and configuration: they go first.
  deleteSections();
}

bool ConOptDlg::ignore(const plat::ConfigParameter* parameter) {
  if (parameter->hasFlag("notPerConn")) return true;
  const char* name = parameter->getName();
  return strcasecmp(name, "ProxyServer") == 0 || strcasecmp(name, "ProxyUserName") == 0;
}

bool ConOptDlg::ask(const char* text, bool question, const char* yes, const char* no) {
  return ask_ ? ask_(dialog(), text, question, yes, no) : false;
}

bool ConOptDlg::validate() {
  if (!ConfigDlg::validate()) return false;
  if (working_.host()) return true;
  if (callback_->isIncoming()) return true;
  ask(LOC_TEXT("cmisc_co_no_host"), false, nullptr, nullptr);
  return false;
}

void ConOptDlg::commit() {
  vwr::Syncable::updateFromConfiguration(working_, config_, int(kPriority));
  working_.ensureUuid();
  const char* was = shared_->host();
  const char* now = working_.host();
  const bool addressChanged =
      (was == nullptr) != (now == nullptr) || (was && now && std::strcmp(was, now) != 0);
  if (addressChanged) {
    // Everything that belonged to the old server goes, wiped.
    working_.setIdentity(nullptr, 0);
    working_.forgetSensitiveData();
  }
  bool labelsChanged = false;
  if (labels_) {
    plat::UuidSet old;
    old.swap(working_.labels);
    plat::UuidSet fresh = labels_->labelIds(newLabelNames_);
    fresh.insert(labelIds_.begin(), labelIds_.end());
    labelsChanged = fresh != old;
    working_.labels = std::move(fresh);
  }
  *shared_ = working_;
  vlog.debug("committed%s%s", addressChanged ? ", the address changed" : "",
             labelsChanged ? ", the labels changed" : "");
  callback_->settingsApplied(this, addressChanged, labelsChanged);
}

void ConOptDlg::onDialogClosed(mui::MuElement* dialog) {
  if (dialog == this->dialog()) callback_->dialogClosed(this);
}

}  // namespace cmisc
