#include "cmisc/ConOptSections.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cmisc/BlueMonitorPng.h"
#include "cmisc/CmiscStrings.h"
#include "cmisc/ConOptDlg.h"
#include "cmisc/Thumb.h"
#include "crypto/KeySignature.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "loc/TimeString.h"
#include "mui/MuButton.h"
#include "mui/MuCheck.h"
#include "mui/MuChoice.h"
#include "mui/MuDialog.h"
#include "mui/MuEdit.h"
#include "mui/MuImage.h"
#include "mui/MuInfoFrame.h"
#include "mui/MuLayout.h"
#include "mui/MuStatic.h"
#include "mui/MuText.h"
#include "mui/Mui.h"
#include "plat/ConfigParameter.h"
#include "plat/Markup.h"
#include "plat/Time.h"
#include "ui/DisplayScale.h"
#include "vwr/CEncryption.h"
#include "vwr/ServerRec.h"

namespace cmisc {

namespace {

RegisterMessages gRegister;

// A browsed property as a decimal number; 0 when absent or unreadable.
int64_t propNumber(const vwr::ServerRec& record, const char* key) {
  const char* text = vwr::getProp(record, key);
  if (!text || !*text) return 0;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0') return 0;
  return v;
}

// a * b / c rounded half away from zero; 0 for c 0.
int32_t scaleRound(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return 0;
  int64_t n = int64_t(a) * b;
  int64_t q = (2 * n + (n >= 0 ? c : -c)) / (2 * int64_t(c));
  return int32_t(q);
}

bool blank(const char* text) {
  for (const char* p = text; p && *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
  return true;
}

constexpr int32_t kPercentages[] = {25, 50, 75, 100, 125, 150, 200, 0};

bool listedPercentage(int32_t n) {
  for (const int32_t* p = kPercentages; *p; ++p)
    if (*p == n) return true;
  return false;
}

}  // namespace

// ---- info ----

mui::Size ConOptInfo::fitPreview(mui::Size box, int32_t w, int32_t h) {
  mui::Size out{scaleRound(box.height, w, h), box.height};
  if (out.width >= box.width) out = {box.width, scaleRound(box.width, h, w)};
  return out;
}

ConOptInfo::ConOptInfo(ConOptDlg* dialog, vwr::ServerRec* record, ConOptDlgCallback* callback)
    : ConfigSection(dialog, "info", LOC_TEXT("cmisc_co_info_title")),
      dialog_(dialog),
      record_(record),
      callback_(callback),
      preview_(Thumb::nativeFormat(), rfb::Rect(0, 0, 1, 1)) {
  thumb_ = mui::MuImage::create(layout_, "thumb", nullptr, {1, 1});
  gap_ = mui::MuSpacer::create(layout_, 0, 0);
  server_ = mui::MuEdit::create(layout_, "server", LOC_TEXT("cmisc_co_info_address"),
                                mui::MuEdit::kText, 0);
  name_ =
      mui::MuEdit::create(layout_, "name", LOC_TEXT("cmisc_co_info_name"), mui::MuEdit::kText, 0);
  layout_->spacing = mui::unitsToPixels(20);
  layout_->setChildMode(gap_, mui::MuLayout::kFixed, mui::unitsToPixels(20));
  layout_->setChildMode(thumb_, mui::MuLayout::kFixed, mui::unitsToPixels(240));
  drawPreview();

  for (const auto& [key, value] : record_->info)
    pairs_.push_back(
        std::make_unique<mui::MuLabelPair>(layout_, key.get(), LOC_TEXT(key.get()), value.get()));
  const int64_t seen = propNumber(*record_, "SeenTime");
  const int64_t online = propNumber(*record_, "OnlineStatus");
  if (seen != 0 || online == 2) {
    plat::String when;
    if (online == 2) {
      when = plat::String(LOC_TEXT("cmisc_co_info_last_seen_online"));
    } else {
      struct tm fields {};
      plat::timeToLocal(fields, seen);
      loc::formatDate(when, 0, 0, fields);
    }
    pairs_.push_back(std::make_unique<mui::MuLabelPair>(
        layout_, "lastSeen", LOC_TEXT("cmisc_co_info_last_seen"), when.get()));
  }

  int32_t w = std::max(server_->labelWidth(), name_->labelWidth());
  for (const auto& pair : pairs_) w = std::max(w, pair->label()->textWidth(0));
  w += mui::Mui::metricPixels(mui::kMetricLabelGap);
  server_->setLabelWidths(w, -1);
  name_->setLabelWidths(w, -1);
  server_->setPlaceholder(LOC_TEXT("cmisc_co_info_address_placeholder"));
  name_->setPlaceholder(LOC_TEXT("cmisc_co_info_name_placeholder"));
  for (const auto& pair : pairs_) pair->setWidths(w, -1);

  server_->setEnabled(callback_->allowsRecordEditing() && record_->browsedUuid == plat::Uuid());
  server_->setFocus();
}

ConOptInfo::~ConOptInfo() {
  thumb_->setImageSource(nullptr, false);
  titleTimer_.cancel();
}

void ConOptInfo::drawPreview() {
  // In device pixels: sharp on a display of scale 2.
  const int scale = ui::displayScale();
  const mui::Size box{mui::unitsToPixels(480) * scale, mui::unitsToPixels(240) * scale};
  int32_t w = 0, h = 0;
  const bool has = Thumb::size(*record_, w, h);
  if (!has) {
    // The monitor icon's own proportions.
    w = 90;
    h = 48;
  }
  mui::Size shown = fitPreview(box, w, h);
  if (shown.width < 1 || shown.height < 1) shown = {1, 1};
  preview_.setSize({shown.width, shown.height});
  int32_t stride = 0;
  uint32_t* out = reinterpret_cast<uint32_t*>(preview_.getPixelsRW(preview_.getRect(), &stride));
  for (int32_t y = 0; y < shown.height; ++y) std::fill_n(out + y * stride, shown.width, 0u);
  rfb::ManagedPixelBuffer picture(Thumb::nativeFormat(), rfb::Rect(0, 0, 1, 1));
  if (has && Thumb::decode(*record_, picture) && picture.width() > 0 && picture.height() > 0) {
    // Nearest pixels: a preview is small, and this runs once per refresh.
    int32_t inStride = 0;
    const uint32_t* in =
        reinterpret_cast<const uint32_t*>(picture.getPixelsR(picture.getRect(), &inStride));
    for (int32_t y = 0; y < shown.height; ++y) {
      const int32_t sy = int32_t(int64_t(y) * picture.height() / shown.height);
      for (int32_t x = 0; x < shown.width; ++x)
        out[y * stride + x] =
            in[sy * inStride + int32_t(int64_t(x) * picture.width() / shown.width)];
    }
    thumb_->setImageSource(&preview_, false);
  } else {
    registerBlueMonitor();
    thumb_->setImage("blueMonitor", {shown.width / scale, shown.height / scale});
  }
}

void ConOptInfo::refresh(mui::MuElement* except) {
  ConfigSection::refresh(except);
  if (except) return;
  drawPreview();
  server_->setText(record_->host() ? record_->host() : "");
  const char* friendly = record_->getField("FriendlyName");
  name_->setText(friendly ? friendly : "");
  enableOk(record_->host() && *record_->host());
}

void ConOptInfo::onChanged(mui::MuElement* element) {
  ConfigSection::onChanged(element);
  if (element == server_) {
    const char* text = server_->text();
    if (!record_->host() || std::strcmp(record_->host(), text) != 0) record_->setHost(text);
    setChanged();
    enableOk(!blank(text));
  } else if (element == name_) {
    const char* text = name_->text();
    record_->setField("FriendlyName", text && *text ? text : nullptr);
    setChanged();
  }
}

void ConOptInfo::onChange(mui::MuElement* source) {
  // The title follows the typing once the event has been handled.
  if (source == server_ || source == name_) titleTimer_.start(0);
}

bool ConOptInfo::timerExpired(plat::Timer*) {
  dialog_->dialog()->setTitle(dialog_->titleText().c_str());
  return false;
}

// ---- security ----

ConOptSecurity::ConOptSecurity(ConOptInfo* parent, vwr::ServerRec* record,
                               ConOptDlgCallback* callback)
    : ConfigSection(parent, "security", LOC_TEXT("cmisc_co_security_title")),
      record_(record),
      callback_(callback) {
  encryption_ = std::make_unique<muimisc::SyncChoice>(this, "Encryption",
                                                      LOC_TEXT("cmisc_co_security_encryption"),
                                                      vwr::encryptionTooltip().c_str(), nullptr);
  for (int i = 0; i < vwr::kEncryptionChoiceCount; ++i)
    encryption_->choice()->addItem(i, LOC_TEXT(vwr::encryptionChoices[i].item));
  // Single sign-on and certificates are offered only where a feature
  // registered their parameters.
  if (configuration()->find("SingleSignOn"))
    sso_ = std::make_unique<muimisc::SyncCheckParamTip>(
        this, "SingleSignOn", LOC_TEXT("cmisc_co_security_use_single_sign_on"), nullptr);
  if (configuration()->find("AuthCertificate")) {
    pubkey_ = mui::MuCheck::create(layout_, "pubkey", LOC_TEXT("cmisc_co_security_use_pubkey"),
                                   mui::MuCheck::kNormal, nullptr, nullptr);
    pubkeySync_ = std::make_unique<muimisc::SyncCheck>(this, pubkey_, "AuthCertificate");
    pubkeySync_->setValues("<auto>", "");
    pubkey_->setToolTip(LOC_TEXT("cmisc_co_security_use_pubkey_tip"));
  }
  mui::MuSpacer::create(layout_, 0, 0);

  const plat::MBuf& identity = record_->identity();
  if (!identity.empty()) {
    crypto::KeySignature signature(identity.size(), identity.data());
    plat::DString phrase;
    crypto::makeCatchphrase(phrase, 8, signature.digest().data(), true);
    addRow(LOC_TEXT("cmisc_co_security_catchphrase"), phrase.c_str(), nullptr);
    addRow(LOC_TEXT("cmisc_co_security_signature"), signature.text(), nullptr);
  }
  userValue_ = addRow(LOC_TEXT("cmisc_co_security_username"), "", &userRow_);
  if (callback_->isPasswordStored(record_->uuid) || !record_->password().empty())
    addRow(LOC_TEXT("cmisc_co_security_password"), "********", &passwordRow_);
  if (callback_->allowsRecordEditing() && (passwordRow_ || record_->hasThumbnail())) {
    mui::MuLayout* row = passwordRow_;
    if (!row) row = mui::MuLayout::create(layout_, nullptr, mui::MuLayout::kHorizontal);
    mui::MuSpacer* stretch = mui::MuSpacer::create(row, 0, 0);
    row->setChildMode(stretch, mui::MuLayout::kStretch, 1);
    forget_ = mui::MuButton::create(row, nullptr, LOC_TEXT("cmisc_co_security_forget"),
                                    mui::MuButton::kNormal, 0, 0);
    row->setChildMode(forget_, mui::MuLayout::kNatural | mui::MuLayout::kEnd, 0);
  }

  int32_t w = encryption_->choice()->labelWidth();
  for (mui::MuStatic* label : labels_) w = std::max(w, label->textWidth(0));
  w += mui::unitsToPixels(50);
  encryption_->choice()->setLabelWidths(w, -1);
  for (mui::MuStatic* label : labels_)
    static_cast<mui::MuLayout*>(label->parent())
        ->setChildMode(label, mui::MuLayout::kFixed | 0x10, w);
}

ConOptSecurity::~ConOptSecurity() = default;

mui::MuStatic* ConOptSecurity::addRow(const char* label, const char* value, mui::MuLayout** out) {
  mui::MuLayout* row = mui::MuLayout::create(layout_, nullptr, mui::MuLayout::kHorizontal);
  labels_.push_back(mui::MuStatic::create(row, nullptr, label, mui::MuStatic::kText));
  mui::MuStatic* text = mui::MuStatic::create(row, nullptr, value, mui::MuStatic::kText);
  row->setChildMode(text, mui::MuLayout::kStretch | 0x10, 1);
  text->setEnabled(false);
  if (out) *out = row;
  return text;
}

void ConOptSecurity::refresh(mui::MuElement* except) {
  ConfigSection::refresh(except);
  if (except) return;
  plat::StringParameter* user = configuration()->getStringParam("UserName");
  userRow_->setShown(user->getPriority() >= int(ConOptDlg::kPriority));
  plat::String login = vwr::loginName();
  userValue_->setText(vwr::expandUserName(user->getValueStr().c_str(), login.get()).c_str(), false,
                      false);
  userRow_->relayout();
}

void ConOptSecurity::onActivate(mui::MuElement* source) {
  if (!forget_ || source != forget_) return;
  forget_->setEnabled(false);
  record_->forgetSensitiveData();
  callback_->forgetSensitiveData(record_->uuid);
  if (parent_) parent_->refresh(nullptr);
  // The stars and their label go; the button stays, disabled.
  mui::MuLayout* row = static_cast<mui::MuLayout*>(forget_->parent());
  while (row->childCount() > 0) {
    auto* s = dynamic_cast<mui::MuStatic*>(row->childAt(0));
    if (!s) break;
    labels_.erase(std::remove(labels_.begin(), labels_.end(), s), labels_.end());
    row->removeChild(s);
  }
  row->relayout();
}

// ---- privacy ----

ConOptPrivacy::ConOptPrivacy(ConOptInfo* parent, ConOptDlg* dialog, vwr::ServerRec* record,
                             ConOptDlgCallback* callback)
    : ConfigSection(parent, "privacy", LOC_TEXT("misc_co_priv_title")),
      dialog_(dialog),
      record_(record),
      callback_(callback) {
  update_ = std::make_unique<muimisc::SyncCheckParamTip>(this, "UpdateScreenshot",
                                                         LOC_TEXT("cmisc_co_priv_thumb"), nullptr);
  notice_ = std::make_unique<mui::MuInfoFrame>(layout_, "thumbDis", nullptr);
  updatingAtOpen_ = configuration()->getBool("UpdateScreenshot", true);
  const bool hidden = Thumb::hideScreenshotsParam().getInt() != 0;
  update_->check()->setEnabled(!hidden);
  plat::DString text;
  plat::Markup::escape(text, LOC_TEXT("cmisc_co_priv_thumb_dis"));
  notice_->setMessage(0, text.c_str(), nullptr);
  notice_->setShown(hidden);
}

ConOptPrivacy::~ConOptPrivacy() = default;

bool ConOptPrivacy::validate() {
  const bool ok = ConfigSection::validate();
  if (ok && callback_ && record_->hasThumbnail() && updatingAtOpen_ &&
      !configuration()->getBool("UpdateScreenshot", true)) {
    if (dialog_->ask(LOC_TEXT("cmisc_co_priv_thumb_confirm"), true,
                     LOC_TEXT("cmisc_co_priv_thumb_confirm_remove"),
                     LOC_TEXT("cmisc_co_priv_thumb_confirm_keep"))) {
      record_->clearThumbnail();
      callback_->thumbnailRemoved(record_->uuid);
    }
  }
  return ok;
}

// ---- labels ----

ConOptLabels::ConOptLabels(ConOptInfo* parent, LabelSource* source, vwr::ServerRec* record,
                           muimisc::TokenIds* ids, muimisc::TokenNames* newNames)
    : ConfigSection(parent, "labels", LOC_TEXT("cmisc_co_labels_title")),
      source_(source),
      record_(record),
      ids_(ids),
      newNames_(newNames),
      text_(mui::MuText::create(layout_, "text", LOC_TEXT("cmisc_co_labels_text_hint"), nullptr,
                                true)),
      tokens_(layout_, this, nullptr, LOC_TEXT("cmisc_co_labels_placeholder"), '/',
              [] {
                // The list fills the one "%S" that the format keeps.
                plat::String format;
                loc::FmtArgs args("%S");
                loc::formatArgs(format, LOC_RAW("cmisc_co_labels_sbox_add_fmt"), args.head());
                return std::string(format.c_str());
              }()
                  .c_str()) {
  tokens_.setTokens(source_->allLabels(), *ids_, false);
  tokens_.updateSuggestions();
}

ConOptLabels::~ConOptLabels() = default;

void ConOptLabels::tokensChanged(const muimisc::TokenIds& ids, const muimisc::TokenNames& names) {
  *ids_ = ids;
  *newNames_ = names;
  setChanged();
  layout_->relayout();
}

bool ConOptLabels::pathTokens(const std::string& name, muimisc::TokenIds& ids) {
  return source_->pathTokens(name, ids);
}

void ConOptLabels::relatedTokens(const plat::Uuid& id, muimisc::TokenIds& ids) {
  source_->ancestorsAndDescendants(id, ids);
}

// ---- general ----

ConOptGeneral::ConOptGeneral(muimisc::ConfigSection* page)
    : ConfigSection(page, "general", LOC_TEXT("cmisc_co_general_title")) {
  quality_ = std::make_unique<muimisc::SyncChoice>(
      this, "Quality", LOC_TEXT("cmisc_co_general_quality"), nullptr, nullptr);
  const char* const items[] = {"cmisc_co_general_qualauto", "cmisc_co_general_qualhigh",
                               "cmisc_co_general_qualmedium", "cmisc_co_general_quallow"};
  for (int i = 0; i < 4; ++i) quality_->choice()->addItem(i, LOC_TEXT(items[i]));
  viewOnly_ = std::make_unique<muimisc::SyncCheck>(
      this, "SendPointerEvents", LOC_TEXT("cmisc_co_general_view_only_Chk"), nullptr, nullptr);
  viewOnly_->setValues("0", "1");
  for (const char* name :
       {"SendKeyEvents", "ClientCutText", "ServerCutText", "ShareFiles", "EnableChat"})
    if (configuration()->find(name)) viewOnly_->addParam(name);
}

ConOptGeneral::~ConOptGeneral() = default;

void ConOptGeneral::refresh(mui::MuElement* except) {
  if (!except) {
    // "Custom" is shown while it is the value, never offered otherwise.
    quality_->choice()->removeItem(4);
    if (configuration()->get("Quality")->getInt() == 4)
      quality_->choice()->addItem(4, LOC_TEXT("cmisc_co_general_qualcustom"));
  }
  ConfigSection::refresh(except);
}

// ---- scaling ----

ConOptScaling::ConOptScaling(muimisc::ConfigSection* page, rfb::Point desktopSize, int32_t monitor)
    : ConfigSection(page, "scaling", LOC_TEXT("cmisc_co_scaling_title")), monitor_(monitor) {
  scaling_ = mui::MuChoice::create(layout_, "scaling", nullptr, 0);
  aspect_ = mui::MuCheck::create(layout_, "aspect", LOC_TEXT("cmisc_co_scaling_aspect"),
                                 mui::MuCheck::kNormal, nullptr, nullptr);
  options_.setDesktopSize(desktopSize.x, desktopSize.y);
  scaling_->addItem(vwr::ScalingOptions::kFitAuto, LOC_TEXT("cmisc_co_scaling_fitauto"));
  scaling_->addItem(vwr::ScalingOptions::kFit, LOC_TEXT("cmisc_co_scaling_fit"));
  scaling_->addItem(vwr::ScalingOptions::kFitWidth, LOC_TEXT("cmisc_co_scaling_fitwidth"));
  scaling_->addItem(vwr::ScalingOptions::kFitHeight, LOC_TEXT("cmisc_co_scaling_fitheight"));
  for (const int32_t* p = kPercentages; *p; ++p) {
    plat::String text;
    loc::FmtArgs args(*p);
    loc::formatArgs(text, LOC_RAW("cmisc_co_scaling_percent"), args.head());
    scaling_->addItem(*p, text.c_str());
  }
  aspect_->setToolTip(LOC_TEXT("cmisc_co_scaling_aspect_tip"));
}

ConOptScaling::~ConOptScaling() = default;

void ConOptScaling::refresh(mui::MuElement* except) {
  const bool dynamic = configuration()->getBool("DynamicResolution", false);
  scaling_->setEnabled(!dynamic);
  aspect_->setEnabled(!dynamic);
  if (dynamic) return;
  ConfigSection::refresh(except);
  vwr::ScalingParams params(*configuration());
  if (!except) options_.parse(params.getScaling(monitor_).get());
  using K = vwr::ScalingOptions;
  aspect_->setEnabled(options_.kind <= K::kAspectFit);
  if (except) return;
  int32_t id = options_.kind;
  bool aspect = false;
  switch (options_.kind) {
    case K::kFitAuto:
    case K::kFit:
      break;
    case K::kFitAutoAspect:
      id = K::kFitAuto;
      aspect = true;
      break;
    case K::kAspectFit:
      id = K::kFit;
      aspect = true;
      break;
    case K::kFitWidth:
    case K::kFitHeight:
      aspect = true;
      break;
    case K::kPercent:
      if (options_.x == options_.y) {
        id = listedPercentage(options_.x) ? options_.x : -1;
        aspect = true;
      }
      break;
    case K::kSize:
      aspect = options_.x == 0 || options_.y == 0;
      break;
  }
  scaling_->setValue(id);
  if (scaling_->value() < 0) scaling_->setText(options_.toString().c_str());
  aspect_->setValue(aspect);
  const int mine = int(priority());
  const bool locked = configuration()->get("Scaling")->getPriority() > mine ||
                      configuration()->get("ScalingMonitors")->getPriority() > mine;
  scaling_->setLocked(locked);
  aspect_->setLocked(locked);
}

void ConOptScaling::onChanged(mui::MuElement* element) {
  ConfigSection::onChanged(element);
  if (element != scaling_ && element != aspect_) return;
  using K = vwr::ScalingOptions;
  const int32_t id = scaling_->value();
  if (id >= K::kPercent) {
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", int(id));
    options_.parse(text);
  } else if (id >= 0) {
    int32_t kind = id;
    if (id == K::kFitAuto && aspect_->value()) kind = K::kFitAutoAspect;
    if (id == K::kFit && aspect_->value()) kind = K::kAspectFit;
    options_.kind = K::Kind(kind);
  }
  vwr::ScalingParams(*configuration())
      .setScaling(monitor_, options_.toString().get(), int(priority()));
}

// ---- keys ----

ConOptKeys::ConOptKeys(muimisc::ConfigSection* page)
    : ConfigSection(page, "keys", LOC_TEXT("cmisc_co_keys_title")) {
  volume_ = std::make_unique<muimisc::SyncCheckParamTip>(
      this, "SendVolumeKeys", LOC_TEXT("cmisc_co_keys_pass_volume_keys"), nullptr);
  media_ = std::make_unique<muimisc::SyncCheckParamTip>(
      this, "SendMediaKeys", LOC_TEXT("cmisc_co_keys_pass_media_keys"), nullptr);
  special_ = std::make_unique<muimisc::SyncCheckParamTip>(
      this, "SendSpecialKeys", LOC_TEXT("cmisc_co_keys_pass_special_keys"), nullptr);
}

ConOptKeys::~ConOptKeys() = default;

}  // namespace cmisc
