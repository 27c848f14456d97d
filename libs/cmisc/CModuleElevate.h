/*
 * Passes the session's connection changes and its start on to the elevation object it owns, which
 * does the actual work.
 */
#pragma once

#include "cmisc/ElevationMui.h"
#include "vwr/CModule.h"

namespace cmisc {

// A session's elevation with the native prompt.
class CModuleElevate : public vwr::CModule {
 public:
  explicit CModuleElevate(vwr::CSession* session) : CModule(session), elevation_(session) {}

  // Elevation learns only whether the connection is up, not which one it is.
  void connectionChanged(vwr::CConn*, bool up) override { elevation_.connectionChanged(up); }
  void sessionStarted() override { elevation_.sessionStarted(); }

  ElevationMui& elevation() { return elevation_; }

 private:
  ElevationMui elevation_;
};

}  // namespace cmisc
