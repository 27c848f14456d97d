#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "plat/String.h"
#include "plat/Uuid.h"
#include "vwr/ServerRec.h"

namespace ab {

class ServerRecBrowser;
class ServerRecView;

// One of the device list's filter combinations, as handed to every browser
// so that a remote directory can apply it at the source. Texts are null for
// "any".
struct ServerRecFilter {
  // 0 online only, 1 offline only, 2 any.
  uint32_t status = 2;
  plat::String os;
  plat::String serverVersion;
  // A text the computer's name contains, case ignored.
  plat::String name;
};
using ServerRecFilters = std::vector<ServerRecFilter>;

// A group of a scope: its member records by UUID.
struct ScopeGroup {
  plat::String id;
  plat::String name;
  plat::UuidSet members;
};

// One scope of a browser, copied by value into the view's list.
struct Scope {
  // Unique across browsers.
  plat::String id;
  plat::String name;
  // "FTFiles" for offline teams, "team" for cloud teams.
  plat::String icon;
  // Scopes are listed by this, ascending.
  int32_t order = 0;
  // The owner; not owned.
  ServerRecBrowser* browser = nullptr;
  // Set by the cloud browser from its team data; the view only copies it.
  uint8_t flags = 0;
  // The cloud team's restriction reasons.
  plat::StringSet restrictions;
  std::vector<ScopeGroup> groups;
  // The root scope of this scope's tree; empty for a root.
  plat::String rootId;
  std::vector<plat::String> children;
  // 2 administrator, 1 manager, 0 otherwise.
  uint32_t rights = 0;
};
using Scopes = std::vector<Scope>;

// A cloud team's rights from the user's roles in it: 2 with "ADMIN", else 1
// with "MANAGER", else 0 (names compared byte for byte).
int32_t teamRoleRank(const std::set<std::string>& roles);

// The identifier of a record known by a text (a file's path, a service's
// endpoint): the text's SHA-1 digest as a version-4 UUID, so that the same
// text always gives the same record.
plat::Uuid textUuid(const char* text);

// A source of server records grouped in scopes: offline teams, the cloud
// directory, discovery. A browser registers with its view for its lifetime;
// it tells its own owner of changes, and the owner refreshes the view.
class ServerRecBrowser {
 public:
  // Registers with the view (null: none).
  explicit ServerRecBrowser(ServerRecView* view);
  virtual ~ServerRecBrowser();
  ServerRecBrowser(const ServerRecBrowser&) = delete;
  ServerRecBrowser& operator=(const ServerRecBrowser&) = delete;

  // Appends this browser's scopes, each naming this browser.
  virtual void getScopes(Scopes& out) = 0;
  // Appends the scope's records and answers true when they are new or have
  // changed since the last call; false leaves the view's entries as they are.
  virtual bool getRecs(const char* scopeId, vwr::ServerRecs& out) = 0;
  // The same for the scope's second list (a cloud team's further records).
  virtual bool getExtraRecs(const char* scopeId, vwr::ServerRecs& out) { return false; }
  // The device list's search text; empty: no search.
  virtual void setSearchText(const char* text) {}
  // The device list's filter combinations; a browser that cannot use them
  // ignores them.
  virtual void setFilters(const ServerRecFilters& filters) {}
  // A text and a number that the cloud browser keeps and fetches for; the
  // view never calls it.
  virtual void scheduleFetch(const char* text, int32_t number) {}

  ServerRecView* view() const { return view_; }

 private:
  ServerRecView* view_;
};

}  // namespace ab
