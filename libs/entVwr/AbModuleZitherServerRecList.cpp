#include "entVwr/AbModuleZitherServerRecList.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ab/ServerRecView.h"
#include "cmisc/Thumb.h"
#include "entVwr/AbApp.h"
#include "entVwr/PasswordStoreMgr.h"
#include "http/UserAgent.h"
#include "loc/LocaleText.h"
#include "loc/TimeString.h"
#include "os/Url.h"
#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"
#include "plat/Time.h"
#include "rfb/ManagedPixelBuffer.h"
#include "vwr/ServerRec.h"
#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/CallbackChannel.h"
#include "zitherWrapper/ChannelArgs.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("AbModuleZitherServerRecList");

using V = ztw::DataTypesVariant;

V text(const char* s) { return V(plat::String(s ? s : "")); }

void put(V::Map& map, const char* key, V value) { map[V(key)] = std::move(value); }

// Appends the user records that name a computer, then the browsed ones. A
// record file cut short before its Host names none: listed, it would be a
// device without a name (the store keeps it, with its labels). One made
// from a browsed record reaches its computer through that.
void listDevices(const ab::ServerRecView& view, const ab::ServerRecView::Filter& filter,
                 vwr::ServerRecs& out) {
  const size_t start = out.size();
  view.listUserRecs(out, filter);
  out.erase(std::remove_if(out.begin() + start, out.end(),
                           [](const vwr::ServerRecPtr& r) {
                             return !(r->host() && *r->host()) && r->browsedUuid == plat::Uuid();
                           }),
            out.end());
  view.listBrowsedRecs(out, filter);
}

// The picture in blue, green, red, alpha, every pixel opaque; false when
// there is none to send.
bool thumbnailBytes(const vwr::ServerRec& record, int32_t& width, int32_t& height,
                    V::ByteList& out) {
  vwr::ServerRec::readThumbnailHeader(record.thumbnail().data(), record.thumbnail().size(), width,
                                      height);
  rfb::ManagedPixelBuffer pixels;
  if (!cmisc::Thumb::decode(record, pixels)) return false;
  const rfb::Rect frame = pixels.getRect();
  if (frame.width() != width || frame.height() != height) return false;
  int32_t stride = 0;
  const uint8_t* data = pixels.getPixelsR(frame, &stride);
  const size_t row = size_t(width) * 4;
  out.resize(row * size_t(height));
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(out.data() + row * size_t(y), data + size_t(stride) * 4 * size_t(y), row);
  for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
  return true;
}

}  // namespace

AbModuleZitherServerRecList::AbModuleZitherServerRecList(AbApp* app)
    : AbModule(app), openUrl_([](const char* url) { return os::openUrl(url); }) {
  auto& zw = ztw::ZitherWrapper::inst();
  channel_ = zw.makeCallbackChannel(plat::String(kChannel), 0);
  // The channels go with `this`, and their handlers with them.
  channel_->addHandler("listServers", [this](const V&) { return listServers(); });
  channel_->addHandler("filterServers", [this](const V& a) { return filterServers(a); });
  channel_->addHandler("filterServersByScope",
                       [this](const V& a) { return filterServersByScope(a); });
  channel_->addHandler("filterServersByFavorite",
                       [this](const V& a) { return filterServersByFavorite(a); });
  channel_->addHandler("updateServerRecByUuid",
                       [this](const V& a) { return updateServerRecByUuid(a); });
  channel_->addHandler("deleteServerByUuid", [this](const V& a) { return deleteServerByUuid(a); });
  channel_->addHandler("launchMfaUrl", [this](const V&) { return launchMfaUrl(); });
  channel_->addHandler("getValuesForFilterOption",
                       [this](const V& a) { return valuesForFilterOption(a); });
  searchChannel_ = zw.makeCallbackChannel(plat::String(kSearchChannel), 0);
  searchChannel_->addHandler("listServersBySearchQuery",
                             [this](const V& a) { return listBySearchQuery(a); });
  searchChannel_->addHandler("search", [this](const V& a) { return search(a); });
  fromNative_ = zw.makeCallableChannel(plat::String(kFromNativeChannel), 0);
  // The page says so in its own words, after the cause's kind; the view
  // tells once per run of failed saves.
  app_->view().setSaveFailedHandler(
      [this](int err) { fromNative_->invoke("saveFailed", V(saveFailureKind(err))); });
}

const char* AbModuleZitherServerRecList::saveFailureKind(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
      return "noSpace";
    case EACCES:
    case EPERM:
    case EROFS:
      return "notWritable";
    default:
      return "other";
  }
}

AbModuleZitherServerRecList::~AbModuleZitherServerRecList() {
  app_->view().setSaveFailedHandler(nullptr);
  fromNative_.reset();
  searchChannel_.reset();
  channel_.reset();
}

void AbModuleZitherServerRecList::refreshView() {
  app_->view().reloadUserRecs();
  app_->view().refreshScopes();
}

vwr::ServerRecs AbModuleZitherServerRecList::selected(bool reload) {
  if (reload) refreshView();
  vwr::ServerRecs records;
  listDevices(app_->view(), selection_, records);
  return records;
}

V AbModuleZitherServerRecList::listServers(bool reload) { return listOf(selected(reload)); }

V AbModuleZitherServerRecList::listOf(vwr::ServerRecs records) {
  filterValues_.clear();
  struct Kept {
    std::string key;
    size_t at;
  };
  std::vector<Kept> kept;
  kept.reserve(records.size());
  Sent next;
  next.names.resize(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const vwr::ServerRec& r = *records[i];
    next.names[i] = r.displayName();
    if (const char* os = vwr::getProp(r, "OsName"); os && *os)
      filterValues_[ZitherServerRecFilters::kOs].insert(plat::String(os));
    if (const char* version = vwr::getProp(r, "ServerVersion"); version && *version)
      filterValues_[ZitherServerRecFilters::kServerVersion].insert(plat::String(version));
    if (filters_.pass(r, next.names[i])) kept.push_back({loc::sortKey(next.names[i].get()), i});
  }
  // Keys made once: sorting thousands of names with the collator's compare
  // costs many times more.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Kept& a, const Kept& b) { return a.key < b.key; });
  V::List list;
  list.reserve(kept.size());
  std::vector<plat::String> uuids;
  uuids.reserve(kept.size());
  next.place.assign(records.size(), -1);
  for (const Kept& k : kept) {
    next.place[k.at] = int32_t(list.size());
    list.push_back(deviceMap(*records[k.at]));
    uuids.push_back(records[k.at]->uuid.toString(false));
  }
  next.count = int32_t(list.size());
  next.tag = listTag(uuids);
  next.listing = std::move(records);
  // Whole or not at all: a list that failed half-way was not sent.
  sent_ = std::move(next);
  return V(std::move(list));
}

int32_t AbModuleZitherServerRecList::listTag(const std::vector<plat::String>& uuids) {
  uint32_t h = 2166136261u;
  auto add = [&h](uint8_t byte) { h = (h ^ byte) * 16777619u; };
  for (const plat::String& u : uuids) {
    for (const char* c = u.get(); c && *c; ++c) add(uint8_t(*c));
    add(0);
  }
  return int32_t(h);
}

bool AbModuleZitherServerRecList::sendSelection(const vwr::ServerRecs& records) {
  // The same records, not equal ones: a changed record is a new copy, and
  // the page holds the old one.
  if (records.size() != sent_.listing.size()) return false;
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i].get() != sent_.listing[i].get()) return false;
  V::Int32List picked;
  // The names the page shows: a record's name read again costs a field
  // lookup and a copy, thousands of times.
  for (size_t i = 0; i < records.size(); ++i) {
    if (!filters_.pass(*records[i], sent_.names[i])) continue;
    if (sent_.place[i] < 0) return false;
    picked.push_back(sent_.place[i]);
  }
  // The places in the list sent are its name order.
  std::sort(picked.begin(), picked.end());
  fromNative_->invoke("updateServerSelection",
                      V(V::List{V(sent_.count), V(sent_.tag), V(std::move(picked))}));
  return true;
}

void AbModuleZitherServerRecList::pushList(bool reload) {
  fromNative_->invoke("updateServerList", listServers(reload));
}

V AbModuleZitherServerRecList::deviceMap(const vwr::ServerRec& record) {
  V::Map map;
  put(map, "name", text(record.displayName().get()));
  put(map, "uuid", V(record.uuid.toString(false)));
  // The page shows the address and connects by the record's id: a cloud
  // endpoint's secret or a Passjoin code never goes to it.
  put(map, "host", text(vwr::maskedAddress(record.host()).get()));
  const int64_t status = numberProp(record, "OnlineStatus");
  put(map, "status", V(status == 2 ? "ONLINE" : status == 1 ? "OFFLINE" : "Unknown"));
  const int64_t sessions = numberProp(record, "ActiveConnections");
  put(map, "activeSessions", V(int32_t(sessions >= 0 && sessions <= INT32_MAX ? sessions : 0)));
  const char* team = record.getField("TeamId");
  put(map, "notInTeam", V(!team || !*team));
  const int64_t seen = numberProp(record, "SeenTime");
  V lastSeen;
  if (seen != 0) {
    struct tm local {};
    plat::timeToLocal(local, seen);
    plat::String formatted;
    loc::formatDate(formatted, loc::kStyleShort, loc::kStyleShort, local);
    lastSeen = V(formatted);
  }
  put(map, "lastSeen", std::move(lastSeen));
  put(map, "lastSeenEpoch", V(seen));
  for (const char* key : {"OsName", "DeviceName", "ServerVersion"}) {
    auto it = record.props.find(plat::String(key));
    if (it == record.props.end()) continue;
    const char* name = std::strcmp(key, "OsName") == 0       ? "os"
                       : std::strcmp(key, "DeviceName") == 0 ? "deviceName"
                                                             : "serverVersion";
    put(map, name, text(it->second.get()));
  }
  // A later pair of the same key replaces the earlier one.
  for (const auto& [key, value] : record.info)
    if (!key.isNull()) put(map, key.get(), text(value.get()));
  if (record.hasField("selectedPreview"))
    put(map, "selectedPreview", text(record.getField("selectedPreview")));
  if (record.hasThumbnail() && !cmisc::Thumb::hideScreenshotsParam().value()) {
    try {
      int32_t width = 0, height = 0;
      V::ByteList bytes;
      if (thumbnailBytes(record, width, height, bytes)) {
        put(map, "width", V(width));
        put(map, "height", V(height));
        put(map, "thumbnail", V(std::move(bytes)));
      }
    } catch (const plat::Exception& e) {
      vlog.error("%s", e.msg());
    }
  }
  return V(std::move(map));
}

V AbModuleZitherServerRecList::filterServers(const V& args) {
  filters_.set(args);
  // The browsers get a copy each: one may keep it past the next change.
  for (ab::ServerRecBrowser* browser : app_->view().browsers())
    browser->setFilters(ab::ServerRecFilters(filters_.filterRecords()));
  // The page shows what the filters leave only once it is told. A filter
  // changes no record: the records held are filtered again, and no file is
  // read (10,000 of them took most of a filter change). Over the records
  // the page was sent, it is told which of them pass, not sent them again.
  vwr::ServerRecs records = selected(false);
  if (!sendSelection(records)) fromNative_->invoke("updateServerList", listOf(std::move(records)));
  return V();
}

V AbModuleZitherServerRecList::filterServersByScope(const V& args) {
  const V::List& ids = ztw::listOf(args, 2);
  const plat::String& scopeId = ids[0].getString();
  const plat::String& groupId = ids[1].getString();
  if (!scopeId.c_str()[0]) {
    selection_.scopeId.reset();
    selection_.byRootId = false;
    return V();
  }
  selection_.scopeId = scopeId;
  if (!groupId.c_str()[0]) {
    selection_.byRootId = false;
    return V();
  }
  selection_.byRootId = true;
  selection_.groupMembers.clear();
  if (const ab::Scope* scope = app_->view().findScope(scopeId.get())) {
    for (const ab::ScopeGroup& g : scope->groups) {
      if (g.id == groupId) {
        selection_.groupMembers = g.members;
        break;
      }
    }
  }
  return V();
}

V AbModuleZitherServerRecList::filterServersByFavorite(const V& args) {
  if (args.isNull() || !args.getString().c_str()[0]) {
    selection_.labels.clear();
    return V();
  }
  plat::Uuid label;
  plat::Uuid::parse(label, args.getString().get());
  // The label view adds the labels below this one once labels exist.
  selection_.labels = plat::UuidSet{label};
  return V();
}

V AbModuleZitherServerRecList::updateServerRecByUuid(const V& args) {
  const V::List& parts = ztw::listOf(args, 3);
  const plat::String& uuidText = parts[0].getString();
  const plat::String& field = parts[1].getString();
  const plat::String& value = parts[2].getString();
  // The page renames devices and files them in favourite folders; where a
  // record connects and how it checks the server are not its to change.
  const char* name = nullptr;
  for (const char* editable : {"FriendlyName", "Labels"})
    if (field.get() && !plat::strCompareNoCase(field.get(), editable)) name = editable;
  if (!name) throw plat::ExceptionFmt("No field %s to change", field.get() ? field.get() : "");
  plat::Uuid uuid;
  plat::Uuid::parse(uuid, uuidText.get());
  const vwr::ServerRecs records = selected(true);
  auto found = vwr::findRecByUuid(records, uuid);
  if (found == records.end()) throw plat::ExceptionFmt("No record %s", uuid.toString().get());
  vwr::ServerRec copy(**found);
  // A name of blanks alone shows nothing: the host names the device again.
  const char* v = value.get() ? value.get() : "";
  const bool blank = std::all_of(
      v, v + std::strlen(v), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
  copy.setField(name, !std::strcmp(name, "FriendlyName") && blank ? nullptr : v);
  app_->view().addUserRec(copy);
  return V(int32_t(0));
}

V AbModuleZitherServerRecList::deleteServerByUuid(const V& args) {
  const plat::String& uuidText = args.getString();
  plat::Uuid uuid;
  try {
    plat::Uuid::parse(uuid, uuidText.get());
    // The password first: a store that fails keeps the record, so nothing
    // saved is left without the entry that names it.
    app_->passwords().store().remove(PasswordStoreMgr::entryName(uuid).get());
    app_->view().removeUserRec(uuid);
    refreshView();
  } catch (const plat::Exception&) {
    vlog.error("Could not remove server %s", uuid.toString().get());
    return V(false);
  }
  return V(true);
}

V AbModuleZitherServerRecList::launchMfaUrl() {
  const plat::String url = http::productUri("/doclink/mfa-intro");
  if (!openUrl_ || !openUrl_(url.get())) vlog.error("Could not open %s", url.get());
  return V();
}

V AbModuleZitherServerRecList::valuesForFilterOption(const V& args) {
  V::List out;
  auto it = filterValues_.find(args.getInt32());
  if (it != filterValues_.end())
    for (const plat::String& v : it->second) out.push_back(V(v));
  return V(std::move(out));
}

V AbModuleZitherServerRecList::listBySearchQuery(const V& args) {
  const plat::String& query = ztw::listOf(args, 1)[0].getString();
  vwr::ServerRecs records;
  listDevices(app_->view(), ab::ServerRecView::Filter(), records);
  V::List out;
  // The saved computer that Enter on this text connects comes first: its
  // name may say nothing like its address, and "nothing found" under it
  // would be wrong.
  const vwr::ServerRecPtr saved = app_->findUserRecByAddress(query.c_str());
  if (saved) out.push_back(deviceMap(*saved));
  const auto notSaved = [&saved](const vwr::ServerRecPtr& r) { return r.get() != saved.get(); };
  for (const vwr::ServerRecPtr& r : records) {
    if (loc::equalsNoCase(r->displayName().get(), query.get())) {
      if (notSaved(r)) out.push_back(deviceMap(*r));
      return V(std::move(out));
    }
  }
  // The query's search is made once for every name: made per name it cost
  // most of a keystroke over thousands of records.
  loc::NoCaseFinder finder(query.c_str());
  for (const vwr::ServerRecPtr& r : records)
    if (notSaved(r) && finder.foundIn(r->displayName().get())) out.push_back(deviceMap(*r));
  return V(std::move(out));
}

V AbModuleZitherServerRecList::search(const V& args) {
  const plat::String& searchText = args.getString();
  for (ab::ServerRecBrowser* browser : app_->view().browsers())
    browser->setSearchText(searchText.c_str());
  return V();
}

}  // namespace entVwr
