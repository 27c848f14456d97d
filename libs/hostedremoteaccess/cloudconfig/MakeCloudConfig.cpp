// Builds the package "CloudConfig.pkg" that programs carry built in, from
// the files of a folder:
//   bootstrap.conf       name=value lines of the built-in bootstrap
//                        configuration (see the file itself);
//   certificates/*.pem   the vendor's trust anchors, any number per file.
// Usage: qtm_cloudconfig <folder> <output package>
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hosted/Bed.h"
#include "hosted/BootstrapConfig.h"
#include "hosted/Package.h"
#include "hosted/VendorConfig.h"
#include "plat/Exception.h"
#include "plat/Time.h"
#include "ssl/MbedTlsCertificate.h"

namespace {

// Reads in binary mode, so the bytes arrive unchanged. A file that cannot be opened throws, while
// an empty one gives an empty string.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw plat::ExceptionFmt("cannot read %s", path.c_str());
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Carriage returns count as blanks, so files with Windows line ends read the same. Text of blanks
// alone gives an empty string; blanks inside the text stay.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

int64_t number(const std::string& name, const std::string& value) {
  char* end = nullptr;
  long long v = std::strtoll(value.c_str(), &end, 10);
  // strtoll stops at the first character it cannot use, so "24h" leaves end at the "h" and is
  // refused. Empty text needs its own test, because end then already points at the terminator.
  if (value.empty() || *end) throw plat::ExceptionFmt("%s: not a number", name.c_str());
  return v;
}

hosted::BedPtr text(const std::string& s) { return hosted::BedPtr(new hosted::BedString(s)); }
hosted::BedPtr integer(int64_t v) { return hosted::BedPtr(new hosted::BedInt(v)); }

// The unsigned built-in bootstrap document.
std::string bootstrapDocument(const std::string& conf) {
  hosted::BedPtr params(new hosted::BedSeq);
  hosted::BedPtr uris(new hosted::BedSeq);
  // These values stand for settings that the file leaves out or leaves empty.
  int64_t validFrom = 0;
  int64_t configCount = 24, maxAge = 345600, maxBackoff = 300;
  std::string discovery;
  // Appends one name and value pair to the parameters. A setting given twice therefore yields two
  // entries, whereas for the plain values below the last line wins.
  auto addParam = [&params](const char* name, const std::string& value) {
    hosted::BedPtr entry(new hosted::BedMap);
    entry->asMap().setString("any/name", name);
    entry->asMap().setString("any/value", value);
    params->asSeq().append(entry);
  };
  std::istringstream lines(conf);
  std::string line;
  while (std::getline(lines, line)) {
    line = trim(line);
    // A "#" starts a comment only at the beginning of a line; further on it belongs to the value.
    if (line.empty() || line[0] == '#') continue;
    // The line splits at its first "=", so a value may contain more of them: "a=b=c" gives the
    // name "a" and the value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string::npos) throw plat::ExceptionFmt("not name=value: %s", line.c_str());
    std::string name = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    if (value.empty()) continue;
    if (name == "website-uri") {
      addParam("enterprise/website-uri", value);
    } else if (name == "portal-uri") {
      addParam("enterprise/portal-uri", value);
    } else if (name == "bootstrap-uri") {
      // May be given many times; the addresses keep the order of their lines.
      uris->asSeq().append(text(value));
    } else if (name == "valid-from") {
      if (!plat::tryParseIsoTime(validFrom, value.c_str()))
        throw plat::ExceptionFmt("valid-from: not an ISO time: %s", value.c_str());
    } else if (name == "config-count") {
      configCount = number(name, value);
    } else if (name == "initial-discovery-uri") {
      discovery = value;
    } else if (name == "max-age-secs") {
      maxAge = number(name, value);
    } else if (name == "max-backoff-secs") {
      maxBackoff = number(name, value);
    } else {
      // A misspelt name stops the build, so the setting is not silently lost.
      throw plat::ExceptionFmt("unknown setting %s", name.c_str());
    }
  }
  hosted::BedPtr data(new hosted::BedMap);
  hosted::BedMap& m = data->asMap();
  // The parameters are left out when there are none, but the list of bootstrap addresses is
  // written even when empty.
  if (params->asSeq().size()) m.set("any/parameters", params);
  m.set("any/valid-from", hosted::BedPtr(new hosted::BedTime(validFrom)));
  m.set("btp/bootstrap-uris", uris);
  m.set("btp/config-count", integer(configCount));
  m.setString("btp/initial-discovery-uri", discovery);
  m.set("btp/max-age-secs", integer(maxAge));
  m.set("btp/max-backoff-secs", integer(maxBackoff));
  hosted::BedMap top;
  top.set("any/signed-data", data);
  top.set("any/signed-data-signature", hosted::BedPtr(new hosted::BedOpaque(nullptr, 0)));
  std::vector<uint8_t> bytes = hosted::bedEncode(top);
  std::string doc(bytes.begin(), bytes.end());
  // What the programs will read.
  hosted::BootstrapConfig check(doc.data(), doc.size(), nullptr, nullptr, false);
  return doc;
}

// Every certificate block of the folder's *.pem files, in file-name order.
std::vector<std::string> certificates(const std::string& dir) {
  std::vector<std::string> files, blocks;
  // A folder that cannot be opened gives no certificates and no error.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // The size test keeps n.size() - 4 from wrapping below zero on short names, and passes over
      // a file called just ".pem".
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".pem") == 0) files.push_back(n);
    }
    closedir(d);
  }
  // readdir promises no order; sorting gives the same certificate order, whatever the file system.
  std::sort(files.begin(), files.end());
  const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
  for (const std::string& f : files) {
    std::string pem = readFile(dir + "/" + f);
    // Text outside the markers is skipped. Each search resumes at the previous end marker, which
    // lies beyond that block's begin marker, so the loop always moves on.
    for (size_t at = pem.find(begin); at != std::string::npos; at = pem.find(begin, at)) {
      size_t stop = pem.find(end, at);
      if (stop == std::string::npos)
        throw plat::ExceptionFmt("%s: unterminated certificate", f.c_str());
      std::string block = pem.substr(at, stop + end.size() - at) + "\n";
      // The parsed certificate is not kept: the call is there as a check, and the PEM text itself
      // goes into the list.
      ssl::MbedTlsCertificate::fromPem(block.c_str());
      blocks.push_back(block);
      at = stop;
    }
  }
  return blocks;
}

}  // namespace

// Returns 2 for wrong arguments, 1 after a reported exception and 0 once the package is written.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <folder> <output package>\n", argv[0]);
    return 2;
  }
  try {
    std::string dir = argv[1];
    // Both inputs are read and checked before anything is written, so a bad setting or an
    // unterminated certificate leaves an existing output file as it was.
    std::string doc = bootstrapDocument(readFile(dir + "/bootstrap.conf"));
    std::vector<std::string> certs = certificates(dir + "/certificates");
    hosted::BedMap certMap;
    hosted::BedPtr list(new hosted::BedSeq);
    for (const std::string& pem : certs) {
      hosted::BedPtr entry(new hosted::BedMap);
      entry->asMap().setString("tolmar/PEM-certificate", pem);
      list->asSeq().append(entry);
    }
    // Set even when the list is empty, so the package has a certificates section in either case.
    certMap.set("certificates", list);
    std::vector<uint8_t> certBytes = hosted::bedEncode(certMap);
    hosted::PackageWriter writer;
    writer.addSection(hosted::VendorConfig::kCertificatesSection, certBytes.data(),
                      certBytes.size());
    writer.addSection(hosted::VendorConfig::kBootstrapSection, doc.data(), doc.size());
    // No certificates is the tree's own state (certificates/README.md, and
    // the README's "Not yet"): a normal build says nothing of it.
    writer.write(argv[2]);
  } catch (const plat::Exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.msg());
    return 1;
  }
  return 0;
}
