#pragma once

// qtmconnect's local server played by the qtmserver double: its status-menu
// peer ("-serverUi") connects to the address book's own pipe, in the run's
// own folder, and is told what to send while the test runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "ServerDouble.h"
#include "StatusMenuPeer.h"
#include "UiSession.h"
#include "rdr/MemOutStream.h"
#include "score/ConnInfo.h"
#include "score/ShortString.h"

namespace uitesthelp {

// The payload of a message of short strings, in the "raw" command's hex.
inline std::string shortStrings(const std::vector<std::string>& texts) {
  rdr::MemOutStream out;
  for (const std::string& t : texts) score::writeShortString(out, t);
  return qtmserverdouble::toHex(
      std::string(reinterpret_cast<const char*>(out.data()), out.length()));
}

// "addRemConn": a viewer came (or went).
inline std::string connCommand(const score::ConnInfo& info, bool added) {
  rdr::MemOutStream out;
  info.write(out);
  out.writeU8(added ? 1 : 0);
  return "raw\taddRemConn\t" + qtmserverdouble::toHex(std::string(
                                   reinterpret_cast<const char*>(out.data()), out.length()));
}

inline std::string queryCommand(const std::string& name, const std::string& email) {
  return "raw\tpassjoinQuery\t" + shortStrings({name, email});
}

// The server of a run: its identity, one viewer connected, and the code it
// issues when asked for one. The application runs with _ServerMode=user, so
// turning it off is a "quit" that the peer answers by going.
class LocalServer {
 public:
  static constexpr const char* kCode = "123456789";

  // With no folder yet: the application is started with installDir() as
  // its server folder, and its run's folder is given by usePipeIn().
  explicit LocalServer(const std::string& runtimeDir = "") {
    // Words after the bold part are not shown.
    const std::string kDetails =
        "info\tDlg/Conn/c\t0\ttext=ada-workstation\tdetailHtml=Reachable at <b>192.0.2.10</b> "
        "(and more)";
    double_.set("serverUi.listen", "0");
    double_.set("serverUi.mode", "user");
    if (!runtimeDir.empty()) usePipeIn(runtimeDir);
    double_.set("serverUi.lifetime", "500000");
    const std::string steps[] = {
        "notify\tInfo\t0",
        "info\tDlg\t0",
        "info\tDlg/Signature\t0\ttext=Amber Falcon Seven",
        "info\tDlg/Catchphrase\t0\ttext=Quiet river, bright lantern",
        "info\tDlg/Conn\t0",
        kDetails,
        "info\tDlg/ConnOther\t0",
        "info\tDlg/ConnOther/a\t1\ttext=ada-workstation.local",
        "info\tDlg/ConnOther/b\t2\ttext=192.0.2.10::5900",
        "info\tDgn\t0",
        "info\tDgn/s1\t1\ttext=Network",
        "info\tDgn/s1/l1\t1\ttext=Listening on port 5900",
        "notify\tInfo\t1",
    };
    int n = 1;
    for (const std::string& step : steps) double_.set("serverUi.send." + std::to_string(n++), step);
    score::ConnInfo viewer;
    viewer.userName = "ann";
    viewer.peerDisplayAddr = "viewer.example";
    viewer.peerAddr = "198.51.100.7::50123";
    viewer.localAddr = "192.0.2.10::5900";
    viewer.permissions = "d";
    viewer.userType = "Standard";
    double_.set("serverUi.send." + std::to_string(n++), connCommand(viewer, true));
    double_.set("serverUi.on.passjoinGenerate",
                "raw\tpassjoinGenerateResult\t" + shortStrings({kCode}));
  }
  ~LocalServer() { stop(); }

  // The folder of the application's pipe: its run's own folder.
  void usePipeIn(const std::string& runtimeDir) {
    double_.set("serverUi.path", runtimeDir + "/app.ServerUiBridge");
  }
  // Where the double is, as the application's server install folder.
  const std::string& installDir() const { return double_.dir(); }
  // A further line of the double's script, for processes started after it.
  void set(const std::string& key, const std::string& value) { double_.set(key, value); }
  const qtmtest::ServerDouble& serverDouble() const { return double_; }

  // The status menu starting: it connects to the application's pipe.
  bool start(const std::string& log) {
    pid_ = uitest::spawn({double_.program(), "-serverUi"}, {}, -1, log);
    return pid_ > 0;
  }
  void stop() {
    if (pid_ > 0) uitest::stopProcess(pid_);
    pid_ = -1;
  }
  // Whether the peer's process has ended by itself (after a "quit").
  bool ended() {
    int status = 0;
    if (pid_ > 0 && uitest::reaped(pid_, status)) pid_ = -1;
    return pid_ < 0;
  }
  bool command(const std::string& line) { return double_.peerCommand(line); }
  // The payloads (hex) of the messages the application wrote under the name.
  std::vector<std::string> received(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& f : double_.received("serverUi"))
      if (f.size() >= 2 && f[0] == "recv" && f[1] == name) out.push_back(f.size() > 2 ? f[2] : "");
    return out;
  }
  bool connected() const {
    for (const auto& f : double_.received("serverUi"))
      if (!f.empty() && f[0] == "connected") return true;
    return false;
  }

 private:
  qtmtest::ServerDouble double_;
  pid_t pid_ = -1;
};

inline bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A parameter's block in a stored configuration document: from its name to
// its end tag; empty when the document has none.
inline std::string paramBlock(const std::string& doc, const std::string& name) {
  const size_t at = doc.find("name=\"" + name + "\"");
  if (at == std::string::npos) return "";
  const size_t end = doc.find("</", at);
  return doc.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The documents the configuration helper was asked to store, oldest first.
inline std::vector<std::string> storedDocuments(const LocalServer& server) {
  std::vector<std::string> out;
  for (const auto& r : server.serverDouble().received("configHelper"))
    if (r.size() >= 2 && r[0] == "setXML") out.push_back(server.serverDouble().savedFile(r[1]));
  return out;
}

}  // namespace uitesthelp
