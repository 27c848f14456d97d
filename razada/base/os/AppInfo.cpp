#include "os/AppInfo.h"

#include <cstring>

#include "plat/Assert.h"
#include "plat/DString.h"
#include "plat/String.h"

namespace os {

namespace {

struct AppInfo {
  plat::String app;
  plat::String company;
  plat::String pathComp;
  plat::String displayNameId;
  plat::String displayName;
  plat::String group;
  plat::DString registered;
  TranslateFn translate = nullptr;
};

AppInfo& info() {
  // Never destroyed: the identity is read until the very end of the process.
  static AppInfo* i = new AppInfo;
  return *i;
}

}  // namespace

void setAppInfo(const char* a, const char* company, const char* pathComp, const char* displayNameId,
                const char* displayName) {
  PLAT_ASSERT(a);
  AppInfo& i = info();
  plat::setStr(i.app, a);
  plat::setStr(i.company, company);
  plat::setStr(i.pathComp, pathComp);
  plat::setStr(i.displayNameId, displayNameId);
  plat::setStr(i.displayName, displayName);
}

void setAppName(const char* a) {
  PLAT_ASSERT(a);
  plat::setStr(info().app, a);
}

void setAppGroup(const char* g) {
  PLAT_ASSERT(g);
  plat::setStr(info().group, g);
}

void setAppDisplayName(const char* name) {
  plat::setStr(info().displayName, name);
  info().displayNameId.reset();
}

const char* getAppName(bool emptyIfUnset) {
  const char* app = info().app.get();
  PLAT_ASSERT(emptyIfUnset || app);
  return app ? app : "";
}

const char* getAppCompany(bool emptyIfUnset) {
  const char* company = info().company.get();
  PLAT_ASSERT(emptyIfUnset || company);
  return company ? company : "";
}

const char* getAppPathComp(bool emptyIfUnset) {
  const char* pathComp = info().pathComp.get();
  PLAT_ASSERT(emptyIfUnset || pathComp);
  return pathComp ? pathComp : "";
}

const char* getAppGroup(bool emptyIfUnset) {
  const char* group = info().group.get();
  PLAT_ASSERT(emptyIfUnset || group);
  return group ? group : "";
}

const char* getAppDisplayName(bool emptyIfUnset) {
  AppInfo& i = info();
  if (i.displayNameId)
    return i.translate ? i.translate(i.displayNameId.get()) : i.displayNameId.get();
  if (i.displayName) return i.displayName.get();
  return getAppName(emptyIfUnset);
}

const char* getAppDisplayNameRegistered(bool emptyIfUnset) {
  static const char kRegistered[] = "\xc2\xae";  // U+00AE in UTF-8
  plat::DString& out = info().registered;
  out.clear();
  out.appendReplaced(getAppDisplayName(emptyIfUnset), kRegistered, "");
  return out.c_str();
}

bool isAppNameSet() { return !info().app.isNull(); }

bool isAppInfoComplete() {
  AppInfo& i = info();
  return i.app && i.company && i.pathComp;
}

void setAppTextTranslator(TranslateFn fn) { info().translate = fn; }

}  // namespace os
