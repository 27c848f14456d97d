#include "cmisc/CSessionInfo.h"

#include <cstdio>

#include "loc/Localize.h"
#include "rfb/CProto.h"
#include "rfb/Encodings.h"
#include "rfb/PixelFormat.h"
#include "rfb/QualSelector.h"
#include "rfb/Security.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"

namespace cmisc {

namespace {

std::string pfText(const rfb::PixelFormat& pf) {
  char buf[128] = {};
  pf.print(buf);
  return buf;
}

}  // namespace

std::vector<SessionInfoRow> sessionInfo(vwr::CSession& session) {
  vwr::CConn* conn = session.conn();
  std::vector<SessionInfoRow> rows;
  auto add = [&](const char* id, std::optional<std::string> value) {
    rows.push_back({id, LOC_TEXT(id), std::move(value)});
  };
  char buf[64];
  add("cmisc_infodlg_label_desktop_name", session.desktopName());
  std::optional<std::string> server;
  if (session.serverRec() && session.serverRec()->host())
    server = vwr::maskedAddress(session.serverRec()->host()).c_str();
  add("cmisc_infodlg_label_server_name", server);
  std::snprintf(buf, sizeof buf, "%d x %d", session.desktopSize().x, session.desktopSize().y);
  add("cmisc_infodlg_label_size", std::string(buf));
  std::optional<std::string> pf, svrPf, audioFmt, reqEnc, lastEnc, speed, proto, sec, exts;
  if (conn) {
    std::vector<int32_t> wanted = conn->qualSelector().currentEncodings();
    if (!wanted.empty()) reqEnc = rfb::encodingName(wanted.front()).c_str();
    const rfb::LineSpeedEstimator& estimator = conn->qualSelector().estimator();
    if (estimator.hasEstimate()) {
      std::snprintf(buf, sizeof buf, "%lld kbit/s",
                    static_cast<long long>(estimator.kbitsPerSecond()));
      speed = buf;
    }
    if (rfb::Security* security = conn->getSecurity()) {
      std::string text = security->getName().c_str();
      const plat::String level = security->getLevelText();
      if (level.c_str() && *level.c_str()) text += std::string(" (") + level.c_str() + ")";
      sec = text;
    }
    pf = pfText(conn->pixelFormat());
    if (session.serverPixelFormat()) svrPf = pfText(*session.serverPixelFormat());
    // Version 6 names its video stream ("RFB (RTP)"); the others the last
    // rectangle's encoding.
    auto* cproto = dynamic_cast<rfb::CProto*>(conn->getProto());
    const plat::String media =
        cproto && conn->version().atLeast(6, 0) ? cproto->lastEncodingName() : plat::String();
    if (media.get())
      lastEnc = media.c_str();
    else if (session.lastEncoding() || session.updatesEnded())
      lastEnc = rfb::encodingName(session.lastEncoding()).c_str();
    const plat::String audio = cproto ? cproto->transportDescription() : plat::String();
    if (audio.get()) audioFmt = audio.c_str();
    std::snprintf(buf, sizeof buf, "%d.%d", conn->version().major, conn->version().minor);
    proto = buf;
    std::string list;
    for (const std::string& e : conn->peerExtensions()) list += (list.empty() ? "" : ", ") + e;
    if (!list.empty()) exts = list;
  }
  add("cmisc_infodlg_label_pixel_format", pf);
  add("cmisc_infodlg_label_pixel_format_svr", svrPf);
  add("cmisc_infodlg_label_audiofmt", audioFmt);
  add("cmisc_infodlg_label_req_enc", reqEnc);
  add("cmisc_infodlg_label_last_enc", lastEnc);
  add("cmisc_infodlg_label_line_speed", speed);
  add("cmisc_infodlg_label_proto_ver", proto);
  add("cmisc_infodlg_label_sec", sec);
  add("cmisc_infodlg_label_conn_type",
      session.currentIo() ? std::optional<std::string>(session.currentIo()->displayName())
                          : std::nullopt);
  add("cmisc_infodlg_label_extensions", exts);
  return rows;
}

}  // namespace cmisc
