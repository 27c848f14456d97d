#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ab/ServerRecBrowser.h"
#include "plat/String.h"
#include "vwr/ServerRec.h"

namespace loc {
class NoCaseFinder;
}
namespace ztw {
class DataTypesVariant;
}

namespace entVwr {

// The filters the user sets on the device list: the online status, words
// of the computer's name, OS names and server versions. Every listed record
// is tested with them, and the filter records built from them go to every
// browser, so that a remote directory can filter at the source.
class ZitherServerRecFilters {
 public:
  ZitherServerRecFilters();
  ~ZitherServerRecFilters();
  // Filter kinds, in the order of the interface's filter options.
  enum Kind : int32_t { kName = 0, kStatus = 1, kOs = 2, kServerVersion = 3 };

  // Replaces the filters with the channel value of "filterServers": a list
  // of pairs [kind (int32), list of texts]. A value of another shape throws
  // and leaves the filters as they were.
  void set(const ztw::DataTypesVariant& pairs);
  bool isEmpty() const { return status_ == 0 && values_.empty(); }
  // Whether the record passes every filter. An "OnlineStatus" that is not a
  // decimal number counts as missing.
  bool pass(const vwr::ServerRec& record) const;
  // The same with the record's display name already at hand.
  bool pass(const vwr::ServerRec& record, const plat::String& displayName) const;

  // 0 none, 2 online only, 1 offline only ("OnlineStatus" values).
  uint32_t status() const { return status_; }
  const std::map<int32_t, std::vector<plat::String>>& values() const { return values_; }
  // One record per combination: names outermost, versions innermost.
  const ab::ServerRecFilters& filterRecords() const { return records_; }

 private:
  void buildRecords();

  uint32_t status_ = 0;
  std::map<int32_t, std::vector<plat::String>> values_;
  // The name values' searches, made once for every record tested: made per
  // record they were most of a filter change over thousands.
  mutable std::vector<std::unique_ptr<loc::NoCaseFinder>> nameFinders_;
  ab::ServerRecFilters records_;
};

// A browsed property as a decimal number; 0 when it is missing or holds
// anything else, as the directory's numbers are outside input.
int64_t numberProp(const vwr::ServerRec& record, const char* key);

}  // namespace entVwr
