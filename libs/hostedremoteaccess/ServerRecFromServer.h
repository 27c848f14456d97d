#pragma once

#include "vwr/ServerRec.h"

namespace hostedremoteaccess {

struct ServerEntry;
struct TeamInfo;

// The server record the device list shows for a directory entry of the
// team: host, browsed id, "TeamId", the browsed properties and detail pairs.
// An entry of another team is logged as a warning and still made a record.
vwr::ServerRecPtr getServerRecFromServer(const ServerEntry& entry, const TeamInfo& team);

}  // namespace hostedremoteaccess
