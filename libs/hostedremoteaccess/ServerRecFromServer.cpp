#include "hostedremoteaccess/ServerRecFromServer.h"

#include <string>

#include "hostedremoteaccess/HostedRemoteAccessStrings.h"
#include "hostedremoteaccess/ServerEntry.h"
#include "hostedremoteaccess/TeamInfo.h"
#include "plat/Assert.h"
#include "plat/DString.h"

namespace hostedremoteaccess {

namespace {

RegisterMessages gRegister;

const plat::String* dataValue(const ServerEntry& entry, const char* key) {
  auto it = entry.data.find(plat::String(key));
  return it == entry.data.end() ? nullptr : &it->second;
}

void setProp(vwr::ServerRec& rec, const char* key, const plat::String* value) {
  rec.props[plat::String(key)] = value ? *value : plat::String();
}

}  // namespace

vwr::ServerRecPtr getServerRecFromServer(const ServerEntry& entry, const TeamInfo& team) {
  PLAT_ASSERT_WARN(entry.teamId == team.id);
  vwr::ServerRecPtr rec(new vwr::ServerRec);
  rec->uuid = entry.entryId;
  rec->setHost(entry.host.get());
  rec->browsedUuid = entry.entryId;
  rec->setField("TeamId", entry.teamId.get());
  setProp(*rec, "BrowsedName", &entry.name);
  rec->info.emplace_back(plat::String("hostedremoteaccess_browser_team_name"), entry.name);

  plat::String roles;
  if (!team.roles.empty()) {
    std::string joined;
    for (const std::string& role : team.roles) {
      if (!joined.empty()) joined += ',';
      joined += role;
    }
    roles = plat::String(joined.c_str());
  }
  setProp(*rec, "TeamRoles", &roles);
  setProp(*rec, "TeamName", &team.name);
  rec->info.emplace_back(plat::String("hostedremoteaccess_browser_team"), team.name);

  const plat::String* osName = dataValue(entry, "osName");
  const plat::String* deviceName = dataValue(entry, "deviceName");
  setProp(*rec, "OsName", osName);
  setProp(*rec, "DeviceName", deviceName);
  setProp(*rec, "ServerVersion", dataValue(entry, "serverVersion"));

  // Machine name and OS on one line, the device name on the next.
  const plat::String* machineName = dataValue(entry, "machineName");
  if (machineName || osName || deviceName) {
    plat::DString details;
    if (machineName) details.append(machineName->c_str());
    if (osName) {
      if (!details.empty()) details.append(" | ");
      details.append(osName->c_str());
    }
    if (deviceName) {
      if (!details.empty()) details.append("\n");
      details.append(deviceName->c_str());
    }
    plat::String text(details.c_str());
    setProp(*rec, "Details", &text);
    rec->info.emplace_back(plat::String("hostedremoteaccess_browser_deviceDetails"), text);
  }

  if (const plat::String* macs = dataValue(entry, "macAddrs")) setProp(*rec, "MacAddresses", macs);
  if (entry.seenTime > 0) vwr::setPropInt(*rec, "SeenTime", entry.seenTime);
  if (entry.onlineStatus == ServerEntry::kOnline) vwr::setPropInt(*rec, "OnlineStatus", 2);
  if (entry.onlineStatus == ServerEntry::kOffline) vwr::setPropInt(*rec, "OnlineStatus", 1);
  return rec;
}

}  // namespace hostedremoteaccess
