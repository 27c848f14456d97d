/*
 * Turns the channel's filter pairs into a status and per-kind value lists, then derives name
 * searches and filter records from them. Calling set rebuilds all of these together, so pass and
 * the records describe the same filters. Within a kind one matching value is enough, while the
 * different kinds must all match.
 */
#include "entVwr/ZitherServerRecFilters.h"

#include <cstring>

#include "loc/LocaleText.h"
#include "plat/NumParse.h"
#include "zitherWrapper/ChannelArgs.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace entVwr {

namespace {

using V = ztw::DataTypesVariant;

// The record's property equals one of the values, byte for byte.
bool anyEquals(const char* prop, const std::vector<plat::String>& values) {
  if (!prop) return false;
  for (const plat::String& v : values)
    if (!v.isNull() && std::strcmp(prop, v.get()) == 0) return true;
  return false;
}

}  // namespace

ZitherServerRecFilters::ZitherServerRecFilters() = default;
ZitherServerRecFilters::~ZitherServerRecFilters() = default;

int64_t numberProp(const vwr::ServerRec& record, const char* key) {
  const char* text = vwr::getProp(record, key);
  if (!text) return 0;
  const char* cursor = text;
  int64_t value = 0;
  // The whole text must be a number: "12x" stops at the x and gives 0, not 12.
  if (!plat::parseS64(value, cursor) || *cursor) return 0;
  return value;
}

void ZitherServerRecFilters::set(const V& pairs) {
  // Read whole before anything changes: a malformed value keeps the filters.
  uint32_t status = 0;
  std::map<int32_t, std::vector<plat::String>> values;
  for (const V& pair : pairs.getList()) {
    const V::List& kv = ztw::listOf(pair, 2);
    const int32_t kind = kv[0].getInt32();
    const V::List& texts = kv[1].getList();
    if (kind == kStatus) {
      // An empty status list leaves the status as it was, so it does not count as offline.
      if (texts.empty()) continue;
      const V& first = texts[0];
      const bool online = !first.isNull() && first.getString() == plat::String("online");
      // Any first text other than "online", null included, selects offline.
      status = online ? 2 : 1;
      continue;
    }
    // An empty list adds no entry, which lets isEmpty rely on values_.empty(). A repeated kind
    // appends to its earlier values.
    for (const V& t : texts) values[kind].push_back(t.getString());
  }
  status_ = status;
  values_ = std::move(values);
  nameFinders_.clear();
  if (auto names = values_.find(kName); names != values_.end())
    for (const plat::String& v : names->second)
      nameFinders_.push_back(std::make_unique<loc::NoCaseFinder>(v.get()));
  records_.clear();
  if (!isEmpty()) buildRecords();
}

// Appends the cross product of the values, so set clears records_ first. Two names, no OS and
// three versions give 2 x 1 x 3 = 6 records.
void ZitherServerRecFilters::buildRecords() {
  // One null text stands in for a kind without values, so its loop still runs once and leaves that
  // field unset.
  static const std::vector<plat::String> kOnce(1);
  auto valuesOf = [this](int32_t kind) -> const std::vector<plat::String>& {
    auto it = values_.find(kind);
    return it == values_.end() || it->second.empty() ? kOnce : it->second;
  };
  ab::ServerRecFilter record;
  // Filter records number the status differently: 0 online, 1 offline, 2 either.
  record.status = status_ == 2 ? 0 : status_ == 1 ? 1 : 2;
  for (const plat::String& name : valuesOf(kName)) {
    record.name = name;
    for (const plat::String& os : valuesOf(kOs)) {
      record.os = os;
      for (const plat::String& version : valuesOf(kServerVersion)) {
        record.serverVersion = version;
        records_.push_back(record);
      }
    }
  }
}

bool ZitherServerRecFilters::pass(const vwr::ServerRec& record) const {
  // The display name is fetched only when a name filter will look at it.
  return isEmpty() || pass(record, nameFinders_.empty() ? plat::String() : record.displayName());
}

bool ZitherServerRecFilters::pass(const vwr::ServerRec& record, const plat::String& display) const {
  if (isEmpty()) return true;
  // A missing status reads as 0 and so fails both the online and the offline filter.
  if (status_ != 0 && uint32_t(numberProp(record, "OnlineStatus")) != status_) return false;
  bool name = true, os = true, version = true;
  if (!nameFinders_.empty()) {
    name = false;
    if (!display.isNull())
      for (const auto& finder : nameFinders_)
        if (finder->foundIn(display.get())) {
          name = true;
          break;
        }
  }
  auto oses = values_.find(kOs);
  if (oses != values_.end() && !oses->second.empty())
    os = anyEquals(vwr::getProp(record, "OsName"), oses->second);
  auto versions = values_.find(kServerVersion);
  if (versions != values_.end() && !versions->second.empty())
    version = anyEquals(vwr::getProp(record, "ServerVersion"), versions->second);
  return name && os && version;
}

}  // namespace entVwr
