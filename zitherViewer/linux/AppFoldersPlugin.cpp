#include "AppFoldersPlugin.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <string>

#include "HostChannel.h"
#include "plat/Exception.h"

namespace host {

namespace {

using ztw::DataTypesVariant;

DataTypesVariant pathOrNull(const char* path) {
  return path && *path ? DataTypesVariant(path) : DataTypesVariant();
}

// The program's folder under a base folder, made private when missing.
DataTypesVariant ownFolder(const std::string& base) {
  if (base.empty()) return DataTypesVariant();
  std::string path = base + "/" + AppFoldersPlugin::kFolderName;
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0)
    throw plat::SystemException(path.c_str(), errno);
  return DataTypesVariant(path.c_str());
}

}  // namespace

AppFoldersPlugin::Bases AppFoldersPlugin::xdgBases() {
  return {g_get_user_data_dir(), g_get_user_cache_dir()};
}

AppFoldersPlugin::AppFoldersPlugin(ztw::BinaryMessenger& messenger, Bases bases)
    : bases_(std::move(bases)), channel_(makeHostChannel(kChannel, messenger)) {
  channel_->addHandler("getApplicationSupportPath",
                       [this](const DataTypesVariant&) { return ownFolder(bases_.data); });
  channel_->addHandler("getApplicationCachePath",
                       [this](const DataTypesVariant&) { return ownFolder(bases_.cache); });
  channel_->addHandler("getApplicationDocumentsPath", [](const DataTypesVariant&) {
    return pathOrNull(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS));
  });
  channel_->addHandler("getDownloadsPath", [](const DataTypesVariant&) {
    return pathOrNull(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD));
  });
  channel_->addHandler("getTemporaryPath",
                       [](const DataTypesVariant&) { return pathOrNull(g_get_tmp_dir()); });
}

AppFoldersPlugin::~AppFoldersPlugin() = default;

}  // namespace host
