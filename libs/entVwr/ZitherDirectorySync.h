#pragma once

#include <memory>

#include "ab/ServerRecBrowser.h"

namespace ztw {
class CallableChannel;
class DataTypesVariant;
}  // namespace ztw

namespace entVwr {

class AbApp;

// The address book's scopes (cloud teams with their group trees, offline
// teams) sent to the main window, which shows them as the organisation and
// group panels of the device list: "updatedScopes" on
// "com.tessaly.viewer/updateScopes" with one map per scope of the record
// view. A change of the directory's teams also tells the search menu
// ("updatedServers" with an empty list on "com.tessaly.viewer/searchMenu")
// to ask for its results again.
//
// The cloud sign-in module owns it, pushing after a sign-in and forwarding
// its session's teams-changed reports to teamsChanged.
class ZitherDirectorySync {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/updateScopes";
  static constexpr const char* kSearchChannel = "com.tessaly.viewer/searchMenu";

  explicit ZitherDirectorySync(AbApp* app);
  ~ZitherDirectorySync();
  ZitherDirectorySync(const ZitherDirectorySync&) = delete;
  ZitherDirectorySync& operator=(const ZitherDirectorySync&) = delete;

  // Sends the record view's scopes as they are (the view is not refreshed
  // here); a scope without a name is left out.
  void pushScopes();
  // The directory's teams changed and the view has its new scopes.
  void teamsChanged();

  // One scope as the interface reads it.
  static ztw::DataTypesVariant scopeMap(const ab::Scope& scope);

 private:
  AbApp* app_;
  std::unique_ptr<ztw::CallableChannel> scopes_;
  std::unique_ptr<ztw::CallableChannel> search_;
};

}  // namespace entVwr
