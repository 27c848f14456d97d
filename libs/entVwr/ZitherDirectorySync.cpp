#include "entVwr/ZitherDirectorySync.h"

#include "ab/ServerRecView.h"
#include "entVwr/AbApp.h"
#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/DataTypesVariant.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace entVwr {

namespace {

using V = ztw::DataTypesVariant;

V text(const plat::String& s) { return V(s.isNull() ? "" : s.c_str()); }
// The icon is the one member sent as null where the scope has none.
V textOrNull(const plat::String& s) { return s.isNull() ? V() : V(s.c_str()); }

}  // namespace

ZitherDirectorySync::ZitherDirectorySync(AbApp* app) : app_(app) {
  ztw::ZitherWrapper& zw = ztw::ZitherWrapper::inst();
  scopes_ = zw.makeCallableChannel(plat::String(kChannel), 0);
  search_ = zw.makeCallableChannel(plat::String(kSearchChannel), 0);
}

ZitherDirectorySync::~ZitherDirectorySync() {
  search_.reset();
  scopes_.reset();
}

V ZitherDirectorySync::scopeMap(const ab::Scope& scope) {
  V::Map m;
  m[V("id")] = text(scope.id);
  m[V("name")] = text(scope.name);
  m[V("icon")] = textOrNull(scope.icon);
  m[V("canAdd")] = V(scope.rights == 2 || scope.rights == 3);
  m[V("canDelete")] = V(scope.rights != 0);
  V::List restrictions;
  for (const plat::String& r : scope.restrictions) restrictions.emplace_back(r.c_str());
  m[V("restrictions")] = V(std::move(restrictions));
  V::List children;
  for (const plat::String& c : scope.children) children.push_back(text(c));
  m[V("children")] = V(std::move(children));
  if (!scope.rootId.isNull() && scope.rootId.c_str()[0]) m[V("rootId")] = V(scope.rootId.c_str());
  V::List groups;
  for (const ab::ScopeGroup& g : scope.groups) {
    V::Map group;
    group[V("id")] = text(g.id);
    group[V("name")] = text(g.name);
    groups.emplace_back(std::move(group));
  }
  m[V("groups")] = V(std::move(groups));
  return V(std::move(m));
}

void ZitherDirectorySync::pushScopes() {
  const ab::Scopes scopes = app_->view().scopes();
  V::List list;
  for (const ab::Scope& s : scopes)
    if (!s.name.isNull()) list.push_back(scopeMap(s));
  scopes_->invoke("updatedScopes", V(std::move(list)));
}

void ZitherDirectorySync::teamsChanged() {
  pushScopes();
  search_->invoke("updatedServers", V(V::List()));
}

}  // namespace entVwr
