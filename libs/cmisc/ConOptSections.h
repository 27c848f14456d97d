#pragma once

#include <cstdint>
#include <memory>

#include "muimisc/ConfigSection.h"
#include "muimisc/Sync.h"
#include "muimisc/TokenEdit.h"
#include "plat/Timer.h"
#include "rfb/ManagedPixelBuffer.h"
#include "vwr/ScalingOptions.h"
#include "vwr/ScalingParams.h"

namespace mui {
class MuButton;
class MuCheck;
class MuChoice;
class MuEdit;
class MuImage;
class MuInfoFrame;
class MuLabelPair;
class MuLayout;
class MuSpacer;
class MuStatic;
class MuText;
}  // namespace mui
namespace vwr {
class ServerRec;
}

namespace cmisc {

class ConOptDlg;
class ConOptDlgCallback;
class LabelSource;

// The record's page: its desktop preview, address, name and information
// rows. Edits go to the dialog's working record.
class ConOptInfo : public muimisc::ConfigSection, private plat::Timer::Callback {
 public:
  ConOptInfo(ConOptDlg* dialog, vwr::ServerRec* record, ConOptDlgCallback* callback);
  ~ConOptInfo() override;

  void refresh(mui::MuElement* except) override;
  void onChanged(mui::MuElement* element) override;

  // The preview's shown size for a picture of w x h in a box, keeping the
  // picture's proportions.
  static mui::Size fitPreview(mui::Size box, int32_t w, int32_t h);
  mui::MuImage* thumb() const { return thumb_; }
  mui::MuEdit* server() const { return server_; }
  mui::MuEdit* name() const { return name_; }
  const rfb::ManagedPixelBuffer& preview() const { return preview_; }
  bool titlePending() const { return titleTimer_.isRunning(); }

 protected:
  void onChange(mui::MuElement* source) override;

 private:
  bool timerExpired(plat::Timer* timer) override;
  void drawPreview();

  ConOptDlg* dialog_;
  vwr::ServerRec* record_;
  ConOptDlgCallback* callback_;
  rfb::ManagedPixelBuffer preview_;
  std::vector<std::unique_ptr<mui::MuLabelPair>> pairs_;
  mui::MuImage* thumb_ = nullptr;
  mui::MuSpacer* gap_ = nullptr;
  mui::MuEdit* server_ = nullptr;
  mui::MuEdit* name_ = nullptr;
  plat::Timer titleTimer_{this};
};

// Encryption, single sign-on and certificates, the server's key, the user
// name, the stored password and the button that forgets the secrets.
class ConOptSecurity : public muimisc::ConfigSection {
 public:
  ConOptSecurity(ConOptInfo* parent, vwr::ServerRec* record, ConOptDlgCallback* callback);
  ~ConOptSecurity() override;

  void refresh(mui::MuElement* except) override;

  mui::MuLayout* userRow() const { return userRow_; }
  mui::MuStatic* userValue() const { return userValue_; }
  mui::MuButton* forget() const { return forget_; }

 protected:
  void onActivate(mui::MuElement* source) override;

 private:
  mui::MuStatic* addRow(const char* label, const char* value, mui::MuLayout** row);

  vwr::ServerRec* record_;
  ConOptDlgCallback* callback_;
  std::unique_ptr<muimisc::SyncChoice> encryption_;
  std::unique_ptr<muimisc::SyncCheckParamTip> sso_;
  mui::MuCheck* pubkey_ = nullptr;
  std::unique_ptr<muimisc::SyncCheck> pubkeySync_;
  std::vector<mui::MuStatic*> labels_;
  mui::MuLayout* userRow_ = nullptr;
  mui::MuStatic* userValue_ = nullptr;
  mui::MuLayout* passwordRow_ = nullptr;
  mui::MuButton* forget_ = nullptr;
};

// Whether the desktop preview is kept up to date; turning that off for a
// record with a preview asks at OK whether to remove it.
class ConOptPrivacy : public muimisc::ConfigSection {
 public:
  ConOptPrivacy(ConOptInfo* parent, ConOptDlg* dialog, vwr::ServerRec* record,
                ConOptDlgCallback* callback);
  ~ConOptPrivacy() override;

  bool validate() override;
  mui::MuCheck* check() const { return update_->check(); }
  mui::MuInfoFrame* notice() const { return notice_.get(); }

 private:
  ConOptDlg* dialog_;
  vwr::ServerRec* record_;
  ConOptDlgCallback* callback_;
  std::unique_ptr<muimisc::SyncCheckParamTip> update_;
  std::unique_ptr<mui::MuInfoFrame> notice_;
  bool updatingAtOpen_ = false;
};

// The record's hierarchical labels on a token edit.
class ConOptLabels : public muimisc::ConfigSection, private muimisc::TokenEditCallback {
 public:
  ConOptLabels(ConOptInfo* parent, LabelSource* source, vwr::ServerRec* record,
               muimisc::TokenIds* ids, muimisc::TokenNames* newNames);
  ~ConOptLabels() override;

  muimisc::TokenEdit& tokens() { return tokens_; }

 private:
  void tokensChanged(const muimisc::TokenIds& ids, const muimisc::TokenNames& names) override;
  bool pathTokens(const std::string& name, muimisc::TokenIds& ids) override;
  void relatedTokens(const plat::Uuid& id, muimisc::TokenIds& ids) override;

  LabelSource* source_;
  vwr::ServerRec* record_;
  muimisc::TokenIds* ids_;
  muimisc::TokenNames* newNames_;
  mui::MuText* text_ = nullptr;
  muimisc::TokenEdit tokens_;
};

// Picture quality and view-only.
class ConOptGeneral : public muimisc::ConfigSection {
 public:
  explicit ConOptGeneral(muimisc::ConfigSection* page);
  ~ConOptGeneral() override;

  void refresh(mui::MuElement* except) override;
  muimisc::SyncChoice& quality() { return *quality_; }
  muimisc::SyncCheck& viewOnly() { return *viewOnly_; }

 private:
  std::unique_ptr<muimisc::SyncChoice> quality_;
  std::unique_ptr<muimisc::SyncCheck> viewOnly_;
};

// How the remote desktop is scaled: one choice and the aspect check box
// over "Scaling", or the current monitor's "ScalingMonitors" entry.
class ConOptScaling : public muimisc::ConfigSection {
 public:
  ConOptScaling(muimisc::ConfigSection* page, rfb::Point desktopSize, int32_t monitor);
  ~ConOptScaling() override;

  void refresh(mui::MuElement* except) override;
  void onChanged(mui::MuElement* element) override;

  mui::MuChoice* scaling() const { return scaling_; }
  mui::MuCheck* aspect() const { return aspect_; }
  const vwr::ScalingOptions& options() const { return options_; }

 private:
  vwr::ScalingOptions options_;
  mui::MuChoice* scaling_ = nullptr;
  mui::MuCheck* aspect_ = nullptr;
  int32_t monitor_;
};

// Which special keys go to the server.
class ConOptKeys : public muimisc::ConfigSection {
 public:
  explicit ConOptKeys(muimisc::ConfigSection* page);
  ~ConOptKeys() override;

 private:
  std::unique_ptr<muimisc::SyncCheckParamTip> volume_, media_, special_;
};

}  // namespace cmisc
