#pragma once

#include <memory>

#include "cmisc/LabelView.h"
#include "plat/Uuid.h"
#include "vwr/ServerRec.h"

namespace ztw {
class DataTypesVariant;
class UiChannelHelper;
}  // namespace ztw

namespace entVwr {

class AbApp;

// The favourites of the main window: the user's labels as a tree beside the
// device list. The page edits them on "com.tessaly.viewer/zitherLabelView"
// ("createLabel", "editLabel", "deleteLabel", each with a list of texts) and
// is sent the whole tree on "com.tessaly.viewer/updateFavorites"
// ("resetRootChildren", then one "labelWithChildren" [parent, label] per
// label, each after its parent, siblings in order). Labels travel as 32
// hexadecimal digits; "/" (and, where nothing is to happen, "") stands for
// the top of the tree.
//
// Moving and deleting labels keeps the user records' label sets right: a
// record carries no label together with one of its ancestors, nor labels
// that are gone. Such records are saved again without their password,
// which stays in the password store.
class ZitherLabelView {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/zitherLabelView";
  static constexpr const char* kFavoritesChannel = "com.tessaly.viewer/updateFavorites";

  // Makes the channels and sends the tree.
  explicit ZitherLabelView(AbApp* app);
  ~ZitherLabelView();
  ZitherLabelView(const ZitherLabelView&) = delete;
  ZitherLabelView& operator=(const ZitherLabelView&) = delete;

  // Reloads the labels and sends the whole tree again.
  void resend();

 private:
  ztw::DataTypesVariant createLabel(const ztw::DataTypesVariant& args);
  ztw::DataTypesVariant editLabel(const ztw::DataTypesVariant& args);
  ztw::DataTypesVariant deleteLabel(const ztw::DataTypesVariant& args);
  // The user records that carry one of the labels; none for no labels.
  vwr::ServerRecs recordsWith(const plat::UuidSet& labels) const;
  void sendSubtree(const cmisc::LabelView::Node* parent, const cmisc::LabelView::Node& node);

  AbApp* app_;
  // The application's label view, bound by the first resend.
  cmisc::LabelView* labelView_ = nullptr;
  std::unique_ptr<ztw::UiChannelHelper> channels_;
};

}  // namespace entVwr
