#pragma once

// The address book's part in tests of connection processes: the parent end
// of the launch pipe, and how a child is started under the test's X server.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "UiSession.h"
#include "entVwr/ConnectionProcess.h"
#include "io/FdManager.h"
#include "plat/MBuf.h"
#include "vwr/ServerRec.h"

namespace uitesthelp {

// The address book's part, as it will play it: a loop that reads the
// child's messages non-blocking.
struct Parent : entVwr::ConnectionProcess::Callback {
  io::FdSelectManager loop;
  std::vector<std::string> logLines;
  std::vector<plat::MBuf> thumbs;
  int saves = 0;
  bool gone = false;

  void childLog(entVwr::ConnectionProcess*, int level, const char* source,
                const char* text) override {
    logLines.push_back(std::string(source) + ": " + text);
  }
  void childThumb(entVwr::ConnectionProcess*, const plat::MBuf& thumb) override {
    thumbs.emplace_back();
    thumbs.back().assign(thumb);
  }
  void childSave(entVwr::ConnectionProcess*, plat::SharedPtr<vwr::ServerRec>) override { saves++; }
  void childGone(entVwr::ConnectionProcess*) override { gone = true; }

  bool logged(const std::string& text) const {
    for (const std::string& l : logLines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::string allLog() const {
    std::string all;
    for (const std::string& l : logLines) all += l + "\n";
    return all;
  }
};

inline entVwr::ConnectionProcess::Options childOptions(const uitest::XServer& x,
                                                       const std::string& home,
                                                       std::vector<std::string> args = {}) {
  entVwr::ConnectionProcess::Options options;
  options.program = plat::String(uitest::qtmconnectPath());
  for (const std::string& var : uitest::appEnvironment(x.display(), home, false)) {
    size_t eq = var.find('=');
    options.env[plat::String(var.substr(0, eq).c_str())] = plat::String(var.substr(eq + 1).c_str());
  }
  for (const std::string& a : args) options.args.emplace_back(a.c_str());
  options.output = plat::String((home + "/child.out").c_str());
  options.logLevel = 100;
  return options;
}

inline plat::SharedPtr<vwr::ServerRec> recordFor(int port) {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", ("127.0.0.1::" + std::to_string(port)).c_str());
  rec->setField("FriendlyName", "Scripted server");
  // The record's fields are the session's settings.
  rec->setField("WarnUnencrypted", "0");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

inline std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace uitesthelp
