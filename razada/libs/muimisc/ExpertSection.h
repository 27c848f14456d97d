#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mui/MuList.h"
#include "muimisc/ConfigSection.h"

namespace mui {
class MuButton;
class MuChoice;
class MuEdit;
class MuInfoFrame;
class MuLabelPair;
class MuStatic;
class MuText;
}  // namespace mui
namespace plat {
class ConfigParameter;
}

namespace muimisc {

class SyncChoice;
class SyncEdit;

// The expert page: every ordinary parameter of the working configuration in
// a filtered list, the selected one's value control, reset, where its value
// comes from and its description; "name=value" settings typed into the
// filter are set in one go.
class ExpertSection : public ConfigSection, private mui::MuList::Callback {
 public:
  class IgnoreCallback {
   public:
    virtual ~IgnoreCallback() = default;
    // True leaves the parameter out of the list.
    virtual bool ignore(const plat::ConfigParameter* parameter) = 0;
  };

  ExpertSection(ConfigSection* parent, const char* name, const char* title);
  ~ExpertSection() override;

  void refresh(mui::MuElement* except) override;
  ConfigSection* findSection(const char* name) override;
  bool showsPolicyNotice() override { return false; }
  bool onActionKey(int32_t action, mui::MuDialog* dialog) override;
  virtual void onButton(mui::MuElement* element);
  virtual bool cellStyle(mui::MuList& list, int32_t row, uint32_t columnId,
                         plat::Markup::Style& style) override;

  // Every "$PARAM_NAME" in it becomes the lower-cased parameter name.
  void setHelpLinkTemplate(const char* text) { plat::setStr(helpLink_, text); }
  void setIgnoreCallback(IgnoreCallback* callback) { ignore_ = callback; }
  // A value set at the write priority counts as a modification even when it
  // equals the value below it.
  void setOwnValueIsModification(bool on) { ownValueIsModification_ = on; }

  bool isModified(const plat::ConfigParameter* parameter);
  const std::vector<std::string>& visibleNames() const { return visible_; }
  const std::vector<std::string>& allNames() const { return all_; }
  mui::MuEdit* filter() const { return filter_; }
  mui::MuList* list() const { return list_; }
  mui::MuChoice* choice() const { return choice_; }
  mui::MuEdit* edit() const { return edit_; }
  mui::MuButton* resetButton() const { return reset_; }
  mui::MuButton* setButton() const { return setParams_; }
  mui::MuInfoFrame* priorityNote() const { return priority_.get(); }
  mui::MuStatic* desc() const { return desc_; }
  mui::MuText* descUrl() const { return descUrl_; }
  mui::MuLabelPair* titlePair() const { return titlePair_.get(); }
  mui::MuLabelPair* binaryPair() const { return binary_.get(); }

 protected:
  void onActivate(mui::MuElement* source) override { onButton(source); }

 private:
  bool allowSelect(mui::MuList&, int32_t) override { return true; }
  void rebuildNames();
  void applyFilter(int32_t row);
  void updateValueArea();
  void updatePriorityNote(plat::ConfigParameter* parameter);
  void setParams();
  plat::ConfigParameter* selectedParam();
  plat::String displayValue(const plat::ConfigParameter* parameter);

  plat::String helpLink_;
  mui::MuEdit* filter_ = nullptr;
  mui::MuList* list_ = nullptr;
  std::unique_ptr<mui::MuLabelPair> titlePair_;
  mui::MuLayout* valueRow_ = nullptr;
  mui::MuChoice* choice_ = nullptr;
  mui::MuEdit* edit_ = nullptr;
  std::unique_ptr<mui::MuLabelPair> binary_;
  mui::MuButton* reset_ = nullptr;
  std::unique_ptr<mui::MuInfoFrame> priority_;
  mui::MuStatic* desc_ = nullptr;
  mui::MuText* descUrl_ = nullptr;
  std::unique_ptr<SyncChoice> choiceSync_;
  std::unique_ptr<SyncEdit> editSync_;
  mui::MuButton* setParams_ = nullptr;
  std::vector<std::string> visible_;
  std::vector<std::string> all_;
  IgnoreCallback* ignore_ = nullptr;
  bool ownValueIsModification_ = false;
};

}  // namespace muimisc
