#include "entVwr/ZitherLabelView.h"

#include "ab/ServerRecView.h"
#include "entVwr/AbApp.h"
#include "plat/Assert.h"
#include "zitherWrapper/ChannelArgs.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace entVwr {

namespace {

using V = ztw::DataTypesVariant;

// "/" is the top of the tree; anything else must be an identifier, with or
// without dashes.
plat::Uuid labelId(const plat::String& text) {
  plat::Uuid id;
  if (!(text == plat::String("/"))) plat::Uuid::parse(id, text.c_str());
  return id;
}

bool isEmpty(const plat::String& text) { return !text.c_str()[0]; }

V labelMap(const cmisc::LabelView::Node* node) {
  V::Map m;
  if (node && node->label) {
    m[V("id")] = V(node->label->uuid.toString(false));
    m[V("name")] = V(node->label->name().c_str());
  } else {
    m[V("id")] = V("/");
    m[V("name")] = V("/");
  }
  return V(std::move(m));
}

}  // namespace

ZitherLabelView::ZitherLabelView(AbApp* app) : app_(app) {
  channels_ = std::make_unique<ztw::UiChannelHelper>(plat::String(kFavoritesChannel),
                                                     plat::String(kChannel));
  channels_->addHandler("createLabel", [this](const V& args) { return createLabel(args); });
  channels_->addHandler("editLabel", [this](const V& args) { return editLabel(args); });
  channels_->addHandler("deleteLabel", [this](const V& args) { return deleteLabel(args); });
  resend();
}

ZitherLabelView::~ZitherLabelView() = default;

void ZitherLabelView::resend() {
  labelView_ = &app_->labelView();
  labelView_->reload();
  channels_->invoke("resetRootChildren", V());
  for (const auto& top : labelView_->root().children) sendSubtree(nullptr, *top);
}

void ZitherLabelView::sendSubtree(const cmisc::LabelView::Node* parent,
                                  const cmisc::LabelView::Node& node) {
  channels_->invoke("labelWithChildren", V(V::List{labelMap(parent), labelMap(&node)}));
  for (const auto& child : node.children) sendSubtree(&node, *child);
}

vwr::ServerRecs ZitherLabelView::recordsWith(const plat::UuidSet& labels) const {
  vwr::ServerRecs out;
  // An empty label condition would list every record.
  if (labels.empty()) return out;
  ab::ServerRecView::Filter filter;
  filter.userRecsOnly = true;
  filter.labels = labels;
  app_->view().listUserRecs(out, filter);
  return out;
}

// Every argument is read, and every identifier parsed, before anything
// changes: a malformed call is answered with its error and changes nothing.

V ZitherLabelView::createLabel(const V& args) {
  const V::List& list = ztw::listOf(args, 2);
  const plat::String& name = list[0].getString();
  const plat::String& parentText = list[1].getString();
  if (isEmpty(parentText)) return V(V::List{V(plat::Uuid().toString(false))});
  PLAT_ASSERT(labelView_);
  const plat::Uuid parent = labelId(parentText);
  bool created = false;
  const plat::Uuid made = labelView_->findOrCreateChild(parent, name.c_str(), created);
  if (created) labelView_->reload();
  // The page places the new label itself; no tree follows.
  return V(V::List{V(made.toString(false))});
}

V ZitherLabelView::editLabel(const V& args) {
  const V::List& list = ztw::listOf(args, 3);
  const plat::String& idText = list[0].getString();
  const plat::String& name = list[1].getString();
  const plat::String& parentText = list[2].getString();
  if (isEmpty(idText) || isEmpty(parentText)) return V();
  PLAT_ASSERT(labelView_);
  const plat::Uuid id = labelId(idText);
  const plat::Uuid parent = labelId(parentText);
  bool moved = false;
  const bool changed = labelView_->editLabel(id, name.c_str(), parent, moved);
  if (!moved) {
    if (changed) labelView_->reload();
    return V();
  }
  // A record may now carry the moved label (or one below it) together with
  // its new ancestor: it keeps the most specific one.
  bool stored = false;
  for (const vwr::ServerRecPtr& rec : recordsWith(labelView_->subtreeOf(id))) {
    vwr::ServerRec copy(*rec);
    if (!labelView_->dropAncestors(copy.labels)) continue;
    app_->keepPassword(copy);
    labelView_->dropMissing(copy.labels);
    app_->view().addUserRec(copy);
    stored = true;
  }
  if (stored) app_->view().reloadUserRecs();
  return V();
}

V ZitherLabelView::deleteLabel(const V& args) {
  const plat::String& idText = ztw::listOf(args, 1)[0].getString();
  if (isEmpty(idText)) return V();
  PLAT_ASSERT(labelView_);
  const plat::Uuid id = labelId(idText);
  // Listed before the labels go, while the subtree is still known.
  const vwr::ServerRecs carrying = recordsWith(labelView_->subtreeOf(id));
  labelView_->deleteLabel(id);
  for (const vwr::ServerRecPtr& rec : carrying) {
    vwr::ServerRec copy(*rec);
    app_->keepPassword(copy);
    labelView_->dropMissing(copy.labels);
    app_->view().addUserRec(copy);
  }
  labelView_->reload();
  app_->view().reloadUserRecs();
  return V();
}

}  // namespace entVwr
