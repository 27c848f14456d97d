#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "muimisc/ConfigDlg.h"
#include "muimisc/ExpertSection.h"
#include "muimisc/TokenElem.h"
#include "plat/Configuration.h"
#include "plat/SharedPtr.h"
#include "plat/Uuid.h"
#include "rfb/Rect.h"
#include "vwr/ServerRec.h"

namespace cmisc {

class ConOptDlg;

// The owner of a connection options dialog.
class ConOptDlgCallback {
 public:
  virtual ~ConOptDlgCallback() = default;
  // The dialog committed: the working record is in the shared record.
  virtual void settingsApplied(ConOptDlg* dialog, bool addressChanged, bool labelsChanged) = 0;
  // The dialog window closed (OK, Cancel or the close box).
  virtual void dialogClosed(ConOptDlg* dialog) = 0;
  // The server made the connection to this viewer: no address to edit.
  virtual bool isIncoming() = 0;
  // The address may be edited and sensitive data forgotten.
  virtual bool allowsRecordEditing() = 0;
  virtual bool isPasswordStored(const plat::Uuid& record) = 0;
  // The user removed the record's password and desktop preview.
  virtual void forgetSensitiveData(const plat::Uuid& record) = 0;
  // The user removed the record's desktop preview.
  virtual void thumbnailRemoved(const plat::Uuid& record) = 0;
};

// The address book's labels as the labels section sees them. Full names
// join the names of a label's ancestors and its own with "/".
class LabelSource {
 public:
  virtual ~LabelSource() = default;
  virtual muimisc::TokenMap allLabels() = 0;
  // Adds the labels on the name's path; true when the name is no label.
  virtual bool pathTokens(const std::string& name, muimisc::TokenIds& ids) = 0;
  virtual void ancestorsAndDescendants(const plat::Uuid& id, muimisc::TokenIds& out) = 0;
  // The ids of the names, making the labels that do not exist yet.
  virtual muimisc::TokenIds labelIds(const muimisc::TokenNames& names) = 0;
};

// The properties of a session's connection: its server record and its
// settings, edited on copies that only OK commits.
class ConOptDlg : public muimisc::ConfigDlg, private muimisc::ExpertSection::IgnoreCallback {
 public:
  // The write priority of every page.
  static constexpr uint32_t kPriority = 20;
  // Asks a question over the dialog (the preview's removal, the missing
  // address); question: OK and Cancel relabelled yes and no, answers true
  // for yes. Null texts keep the standard labels. Tests replace it.
  using Ask = std::function<bool(mui::MuDialog* parent, const char* text, bool question,
                                 const char* yes, const char* no)>;

  ConOptDlg(const plat::SharedPtr<vwr::ServerRec>& record, const plat::Configuration& config,
            LabelSource* labels, ConOptDlgCallback* callback, void* nativeParent,
            rfb::Point desktopSize, int32_t surface, uint32_t dialogStyle);
  ~ConOptDlg() override;

  bool validate() override;
  void commit() override;

  // The dialog's size at the toolkit's text factor and pixel density.
  static mui::Size initialSize();

  vwr::ServerRec& workingRecord() { return working_; }
  plat::Configuration& workingConfiguration() { return config_; }
  const plat::SharedPtr<vwr::ServerRec>& sharedRecord() const { return shared_; }
  ConOptDlgCallback* callback() const { return callback_; }
  LabelSource* labelSource() const { return labels_; }
  muimisc::TokenIds& labelIds() { return labelIds_; }
  muimisc::TokenNames& newLabelNames() { return newLabelNames_; }
  muimisc::ExpertSection* expert() const { return expert_; }
  void setAsk(Ask ask) { ask_ = std::move(ask); }
  bool ask(const char* text, bool question, const char* yes, const char* no);
  // The title for the working record's display name.
  plat::String titleText() const;

 protected:
  void onDialogClosed(mui::MuElement* dialog) override;

 private:
  bool ignore(const plat::ConfigParameter* parameter) override;

  plat::SharedPtr<vwr::ServerRec> shared_;
  vwr::ServerRec working_;
  muimisc::TokenIds labelIds_;
  muimisc::TokenNames newLabelNames_;
  LabelSource* labels_;
  ConOptDlgCallback* callback_;
  plat::Configuration config_;
  muimisc::ExpertSection* expert_ = nullptr;
  Ask ask_;
};

}  // namespace cmisc
