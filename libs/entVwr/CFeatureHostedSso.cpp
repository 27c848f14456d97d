/*
 * Claims a "-uri" argument that holds a sign-on redirect, keeps it in secure memory and later
 * passes it on to the running address book.
 */
#include "entVwr/CFeatureHostedSso.h"

#include <cstring>

#include "entVwr/OpenedConnection.h"
#include "entVwr/ViewerApp.h"
#include "plat/StrUtil.h"

namespace entVwr {

CFeatureHostedSso::CFeatureHostedSso(vwr::CFeatureMgr* manager)
    : vwr::CFeature("HostedSso", manager) {}

CFeatureHostedSso::~CFeatureHostedSso() = default;

int CFeatureHostedSso::handleCommandLineArg(const char* const* cursor) {
  // Returning 0 takes no argument, so any other "-uri" is left alone; a redirect takes both.
  if (std::strcmp(cursor[0], "-uri") != 0 || !isSsoRedirect(cursor[1])) return 0;
  if (hasRedirect()) throwBadArgument(cursor[0]);
  redirect_ = plat::SecureString(plat::String(cursor[1]));
  return 2;
}

void CFeatureHostedSso::handOver(const char* path, int32_t timeoutMs) {
  try {
    handOverSsoUri(path, redirect_.c_str(), timeoutMs);
  } catch (const plat::Exception& e) {
    throw OpenedItemRefused(
        plat::strFormat("The sign-in could not be handed to the address book: %s", e.msg())
            .c_str());
  }
  // Reached only after success; a refused redirect is still held.
  redirect_.reset();
}

}  // namespace entVwr
