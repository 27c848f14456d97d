#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "ab/ServerRecView.h"
#include "entVwr/AbModule.h"
#include "entVwr/ZitherServerRecFilters.h"
#include "plat/String.h"
#include "vwr/ServerRec.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace ztw {
class CallableChannel;
class CallbackChannel;
}  // namespace ztw

namespace entVwr {

// The native side of the main window's device list: it lists the address
// book's computers for the page (the selected scope, group and favourites,
// then the list filters, sorted by name), serves the search menu, edits and
// deletes records, and pushes a fresh list when the filters or the cloud
// directory change. Every answer is taken from the merged record view at
// the time of the request; the records of the last whole list sent are
// kept only to tell the page which of them a filter change leaves.
class AbModuleZitherServerRecList : public AbModule {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/keepwayChannel";
  static constexpr const char* kSearchChannel = "com.tessaly.viewer/searchMenu";
  static constexpr const char* kFromNativeChannel = "com.tessaly.connect/keepwayFromNative";
  // Opens a web address in the user's browser.
  using UrlOpener = std::function<bool(const char* url)>;

  explicit AbModuleZitherServerRecList(AbApp* app);
  ~AbModuleZitherServerRecList() override;

  // What "saveFailed" tells the page of a failed save's error number:
  // "noSpace", "notWritable" or "other".
  static const char* saveFailureKind(int err);

  // The cloud directory changed: the page gets a fresh list. The cloud
  // session calls it as its teams-changed listener.
  void teamsChanged() { pushList(); }

  // The list the page is shown now ("listServers"); without reload, of the
  // records the view holds, no file read.
  ztw::DataTypesVariant listServers(bool reload = true);
  // "updateServerList" with a fresh list.
  void pushList(bool reload = true);

  // The tag of a list sent whole, which a selection out of it carries:
  // FNV-1a (32 bits) over each device's "uuid" text followed by a zero byte.
  static int32_t listTag(const std::vector<plat::String>& uuids);

  // One computer as the page sees it.
  static ztw::DataTypesVariant deviceMap(const vwr::ServerRec& record);

  const ab::ServerRecView::Filter& selection() const { return selection_; }
  const ZitherServerRecFilters& filters() const { return filters_; }
  void setUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }

 private:
  ztw::DataTypesVariant filterServers(const ztw::DataTypesVariant& args);
  ztw::DataTypesVariant filterServersByScope(const ztw::DataTypesVariant& args);
  ztw::DataTypesVariant filterServersByFavorite(const ztw::DataTypesVariant& args);
  ztw::DataTypesVariant updateServerRecByUuid(const ztw::DataTypesVariant& args);
  ztw::DataTypesVariant deleteServerByUuid(const ztw::DataTypesVariant& args);
  ztw::DataTypesVariant launchMfaUrl();
  ztw::DataTypesVariant valuesForFilterOption(const ztw::DataTypesVariant& args);
  ztw::DataTypesVariant listBySearchQuery(const ztw::DataTypesVariant& args);
  ztw::DataTypesVariant search(const ztw::DataTypesVariant& args);

  // The user records and the browsed ones the view lists for the selection,
  // the view brought up to date first when reload is set.
  vwr::ServerRecs selected(bool reload);
  void refreshView();
  // The whole list of the records that pass the filters, remembered as the
  // list the page holds.
  ztw::DataTypesVariant listOf(vwr::ServerRecs records);
  // "updateServerSelection" when the listing is the one the last whole
  // list was cut from and it held every record that passes now; false
  // when a whole list must go.
  bool sendSelection(const vwr::ServerRecs& records);

  ab::ServerRecView::Filter selection_;
  ZitherServerRecFilters filters_;
  // The OS names (2) and server versions (3) of the last listing's
  // selection, also of records the filters dropped.
  std::map<int32_t, std::set<plat::String>> filterValues_;
  // The last whole list sent: the listing it was cut from (held, so that
  // no record of it is freed and another made at its address), each
  // entry's display name as the page was sent it and its place in that
  // list or -1, the list's length and its tag.
  struct Sent {
    vwr::ServerRecs listing;
    std::vector<plat::String> names;
    std::vector<int32_t> place;
    int32_t count = 0;
    int32_t tag = 0;
  };
  Sent sent_;
  UrlOpener openUrl_;
  std::unique_ptr<ztw::CallbackChannel> channel_;
  std::unique_ptr<ztw::CallbackChannel> searchChannel_;
  std::unique_ptr<ztw::CallableChannel> fromNative_;
};

}  // namespace entVwr
