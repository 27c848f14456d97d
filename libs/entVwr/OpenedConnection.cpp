#include "entVwr/OpenedConnection.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmisc/CModuleTcpConnect.h"
#include "io/Endpoint.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/NumParse.h"
#include "plat/StrUtil.h"
#include "vwr/CSession.h"
#include "vwr/SyncableStore.h"

namespace entVwr {

OpenedItemRefused::OpenedItemRefused(const char* why) : plat::Exception(why) {
  setType("OpenedItemRefused");
}

OpenedItemRefused::~OpenedItemRefused() = default;

namespace {

plat::LogSrc vlog("OpenedConnection");

constexpr size_t kMaxHostLength = 255 + 2 + 7;

// Every field that names a connection parameter must be one its parameter
// takes; they are tried on a copy, so nothing here changes.
void checkValues(const vwr::ServerRec& record, const plat::Configuration& connParams,
                 const char* from) {
  plat::Configuration trial(connParams);
  for (const auto& [name, value] : record.fields()) {
    plat::ConfigParameter* param = trial.find(name.get(), true);
    if (!param) continue;
    if (!param->setParam(value ? value.get() : "", vwr::CSession::kSettingsPriority))
      throw plat::Exception(1, "%s holds an invalid value for %s", from, name.get());
  }
}

}  // namespace

void checkHost(const char* host, const char* from) {
  if (!host || !*host) throw plat::Exception(1, "%s names no server", from);
  const size_t n = std::strlen(host);
  // No host name begins with "-", and none may pass for an option.
  if (host[0] == '-') throw plat::Exception(1, "%s names an invalid server", from);
  if (n > kMaxHostLength) throw plat::Exception(1, "%s names a server name that is too long", from);
  for (const char* p = host; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!(std::isalnum(c) || std::strchr(".-_:[]", c)))
      throw plat::Exception(1, "%s names an invalid server", from);
  }
  plat::String name;
  int port = cmisc::CModuleTcpConnect::kDefaultPort;
  try {
    io::parseEndpointName(host, &name, &port, cmisc::CModuleTcpConnect::kDefaultPort,
                          cmisc::CModuleTcpConnect::kDisplayRange);
  } catch (plat::Exception& e) {
    throw plat::Exception(1, "%s names an invalid server: %s", from, e.msg());
  }
  if (!name || !*name.get() || port <= 0 || port > 65535)
    throw plat::Exception(1, "%s names an invalid server", from);
}

plat::SharedPtr<vwr::ServerRec> linkRecord(const char* server, const char* from) {
  checkHost(server, from);
  vwr::ServerRec record;
  record.setHost(server);
  return unsavedCopy(record);
}

plat::SharedPtr<vwr::ServerRec> unsavedCopy(const vwr::ServerRec& opened) {
  plat::SharedPtr<vwr::ServerRec> copy(new vwr::ServerRec(opened));
  copy->uuid = plat::Uuid();
  copy->ensureUuid();
  copy->setField("NoPersist", "");
  return copy;
}

bool linkMayNotSet(const char* name, const char* value) {
  if (!name || name[0] == '_') return true;
  for (const char* n : {"VerifyId", "IdHash", "WarnUnencrypted", "ProtocolVersion"})
    if (!strcasecmp(name, n)) return true;
  if (!strcasecmp(name, "Encryption"))
    return !value || (strcasecmp(value, "AlwaysOn") && strcasecmp(value, "AlwaysMaximum"));
  return false;
}

plat::SharedPtr<vwr::ServerRec> readConnectionFile(const char* path,
                                                   const plat::Configuration& connParams) {
  auto record = std::make_unique<vwr::ServerRec>();
  try {
    vwr::SyncableStoreFile::readRecord(path, *record);
  } catch (plat::Exception& e) {
    throw plat::Exception(1, "Cannot read connection file %s: %s", path, e.msg());
  }
  const std::string from = std::string("Connection file ") + path;
  checkHost(record->host(), from.c_str());
  checkValues(*record, connParams, from.c_str());
  // The address book reads its own records, never through here: a file
  // opened from the desktop is someone else's as a link is. It may not
  // weaken security or pin an identity; its name for the server is kept,
  // but the prompts about the server's identity name the host.
  std::vector<std::string> dropped;
  for (const auto& [name, value] : record->fields()) {
    plat::ConfigParameter* param = connParams.find(name.get(), true);
    const char* canonical = param ? param->getName() : name.get();
    if (linkMayNotSet(canonical, value.get()) || !strcasecmp(name.get(), "Identity") ||
        !strcasecmp(name.get(), kOpenedFileField) || !strcasecmp(name.get(), kIgnoredInFileField))
      dropped.emplace_back(canonical);
  }
  if (!record->identity().empty() &&
      std::find(dropped.begin(), dropped.end(), "Identity") == dropped.end())
    dropped.emplace_back("Identity");
  std::string ignored;
  for (const std::string& name : dropped) {
    record->setField(name.c_str(), nullptr);
    if (!strcasecmp(name.c_str(), kOpenedFileField) ||
        !strcasecmp(name.c_str(), kIgnoredInFileField))
      continue;
    vlog.status("A connection file may not set %s: ignored", name.c_str());
    ignored += (ignored.empty() ? "" : ", ") + name;
  }
  record->setField(kOpenedFileField, "");
  if (!ignored.empty()) record->setField(kIgnoredInFileField, ignored.c_str());
  record->setIdentity(nullptr, 0);
  // A record's text form holds no password; a file that brings one is not
  // trusted with it.
  record->setField("Password", nullptr);
  record->setPassword(nullptr, 0);
  return plat::SharedPtr<vwr::ServerRec>(record.release());
}

plat::SharedPtr<vwr::ServerRec> recordFromUrl(const char* url,
                                              const plat::Configuration& connParams) {
  const char* from = "Link";
  if (!url) throw plat::Exception(1, "%s is empty", from);
  for (const char* p = url; *p; ++p)
    if (static_cast<unsigned char>(*p) <= 0x20 || *p == 0x7f)
      throw plat::Exception(1, "%s holds blanks or control characters", from);
  io::EndpointUri uri(url);
  if (!uri.scheme || strcasecmp(uri.scheme.get(), kUrlScheme))
    throw plat::Exception(1, "%s is not a %s: link", from, kUrlScheme);
  // Credentials do not travel in links.
  if (uri.user || uri.password) throw plat::Exception(1, "%s holds a user or password", from);
  if (uri.path && *uri.path.get()) throw plat::Exception(1, "%s has a path", from);

  // The authority's ":N" is a TCP port, which endpoint texts write "::N".
  std::string host = uri.host ? uri.host.get() : "";
  std::string endpoint = host;
  const size_t bracket = host.rfind(']');
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    if (host.find(':') != colon && bracket == std::string::npos)
      throw plat::Exception(1, "%s names an invalid server", from);
    const std::string portText = host.substr(colon + 1);
    int32_t port = 0;
    const char* p = portText.c_str();
    if (portText.empty() || !plat::parseInt(port, p, 10) || *p || port < 1 || port > 65535)
      throw plat::Exception(1, "%s names an invalid port", from);
    endpoint = host.substr(0, colon) + "::" + portText;
  }
  checkHost(endpoint.c_str(), from);

  auto record = std::make_unique<vwr::ServerRec>();
  record->setField("Host", endpoint.c_str());
  if (uri.query && *uri.query.get()) {
    io::QueryMap entries;
    try {
      entries = io::parseQuery(uri.query.get(), true);
    } catch (plat::Exception& e) {
      throw plat::Exception(1, "%s has an invalid query: %s", from, e.msg());
    }
    for (const auto& [name, value] : entries) {
      plat::ConfigParameter* param = connParams.find(name.get(), true);
      if (!param) throw plat::Exception(1, "%s names no connection parameter %s", from, name.get());
      if (linkMayNotSet(param->getName(), value.get())) {
        vlog.error("A link may not set %s: ignored", param->getName());
        continue;
      }
      record->setField(param->getName(), value.get());
    }
  }
  checkValues(*record, connParams, from);
  return plat::SharedPtr<vwr::ServerRec>(record.release());
}

}  // namespace entVwr
