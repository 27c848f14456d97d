#pragma once

// A session on a scripted server with its toolbar, its F8 menu and the
// options module, keeping every client message the server reads. The
// caller sets the texts and the dialogs' factories before making one, as
// the module labels its items at once.

#include <cstdint>
#include <vector>

#include "ScriptedSession.h"
#include "cmisc/CFeatureOptionsDlg.h"
#include "cmisc/ConOptSections.h"
#include "cmisc/Toolbar.h"
#include "rfb/MsgTypes.h"

namespace cmisctest {

struct OptionsSession {
  // nestedLoop: over the dialogs' own loop (a test on GTK).
  explicit OptionsSession(bool nestedLoop = false) : s({}, true, nestedLoop) { s.connect(); }
  ~OptionsSession() { s.finish(); }

  int count(int type) {
    int n = 0;
    for (const rfbtest::ClientRecord& r : s.seen()) n += r.type == type;
    return n;
  }
  std::vector<int32_t> lastEncodings() {
    std::vector<int32_t> last;
    for (const rfbtest::ClientRecord& r : s.seen())
      if (r.type == rfb::msgTypeSetEncodings) last = r.encodings;
    return last;
  }
  // A new encoding list goes with the next update request, after the sync
  // that guards a change of pixel format: the server answers syncs from now
  // on and sends empty updates. True when a SetEncodings beyond the first
  // `before` came.
  bool awaitEncodings(int before) {
    s.post([](rfbtest::ScriptedRfbServer::Peer& p) {
      p.autoAnswerSyncs = true;
      p.rawUpdate({});
      p.rawUpdate({});
    });
    return s.waitFor([&] { return count(rfb::msgTypeSetEncodings) > before; });
  }
  cmisc::ConOptDlg* dlg() { return module.dialog(); }
  template <typename T>
  T* section(const char* name) {
    return dynamic_cast<T*>(dlg()->findSection(name));
  }
  cmisc::ConOptGeneral* general() { return section<cmisc::ConOptGeneral>("general"); }

  vwrtest::ScriptedSession s;
  cmisc::Toolbar toolbar{&s.session};
  cmisc::F8Menu menu{&s.session};
  cmisc::CModuleOptionsDlg module{&s.session};
  vwrtest::ModuleRegistration registration{s.session, module};
};

}  // namespace cmisctest
