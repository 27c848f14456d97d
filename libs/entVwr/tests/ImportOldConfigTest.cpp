#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "ScratchDir.h"
#include "entVwr/CFeatureImportOldConfig.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/File.h"
#include "vwr/CFeatureMgr.h"

namespace {

using plattest::readFile;
using plattest::ScratchDir;
using plattest::writeFile;

// The old colour switch: "1" meant full colour, "0" left the level alone.
class FullColourAlias : public plat::ParameterAlias {
 public:
  explicit FullColourAlias(plat::Configuration& config) : plat::ParameterAlias("ColourLevel") {
    config.addCanonicalizer("FullColour", this);
  }
  bool canonicalize(const char*, const char* value, plat::AliasResult& result) override {
    if (value && !std::strcmp(value, "1"))
      result[plat::String("ColourLevel")] = plat::String("full");
    return true;
  }
};

// A configuration with old names of each kind: a plain rename, one name for
// two parameters, a rewritten form, and an old name in a child.
struct OldNames {
  plat::Configuration config{"T"};
  plat::Configuration child{"Child"};
  OldNames() {
    config.newIntParam("RsaModulusBits", "d", 2048);
    config.newBoolParam("ClientCutText", "d", true);
    config.newBoolParam("ServerCutText", "d", true);
    config.newStringParam("ColourLevel", "d", "auto");
    child.newStringParam("Scaling", "d", "Fit");
    config.addChild(&child);
    config.addCanonicalizer("RSA_Modulus_Bits", &rsaBits);
    config.addCanonicalizer("SendClipboard", &clipboard);
    child.addCanonicalizer("OldScaling", &scaling);
  }
  plat::ParameterAlias rsaBits{"RsaModulusBits"};
  plat::ParameterAlias clipboard{"ClientCutText", "ServerCutText"};
  plat::ParameterAlias scaling{"Scaling"};
  FullColourAlias colour{config};
};

TEST(ImportOldConfig, OldNamesAndFormsAreRewrittenInTheFile) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"RSA_Modulus_Bits=3072\n", "RsaModulusBits=3072\n"},
      {"rsa_modulus_bits=1024\n", "RsaModulusBits=1024\n"},
      {"SendClipboard=0\n", "ClientCutText=0\nServerCutText=0\n"},
      {"FullColour=1\n", "ColourLevel=full\n"},
      // An old form that says nothing any more leaves no line.
      {"FullColour=0\n", ""},
      {"OldScaling=100%\n", "Scaling=100%\n"},
      // The current name wins over the old one.
      {"RSA_Modulus_Bits=1024\nRsaModulusBits=4096\n", "RsaModulusBits=4096\n"},
      {"SendClipboard=0\nServerCutText=1\n", "ClientCutText=0\nServerCutText=1\n"},
      // Lines of current or unknown names stay as they are.
      {"ColourLevel=low\nSomethingElse=x\n", "ColourLevel=low\nSomethingElse=x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    OldNames names;
    ScratchDir dir;
    const std::string file = dir / "qtmconnect";
    writeFile(file, c.before);
    entVwr::CFeatureImportOldConfig::canonicalizeFile(names.config, file.c_str());
    EXPECT_EQ(readFile(file), c.after);
  }
}

TEST(ImportOldConfig, FileWithoutOldNamesIsNotRewrittenAndAMissingOneNotMade) {
  OldNames names;
  ScratchDir dir;
  const std::string file = dir / "qtmconnect";
  // Spacing that a rewrite would lose shows the file was left alone.
  writeFile(file, "  ColourLevel=low  \n");
  entVwr::CFeatureImportOldConfig::canonicalizeFile(names.config, file.c_str());
  EXPECT_EQ(readFile(file), "  ColourLevel=low  \n");

  const std::string missing = dir / "config.d/qtmconnect";
  entVwr::CFeatureImportOldConfig::canonicalizeFile(names.config, missing.c_str());
  EXPECT_FALSE(plat::fileExists(missing.c_str()));
}

TEST(ImportOldConfig, UnreadableFileIsLeftAndTheStartGoesOn) {
  OldNames names;
  ScratchDir dir;
  // A folder where the file should be cannot be read as one.
  const std::string file = dir / "qtmconnect";
  plat::mkDirs(file.c_str());
  EXPECT_NO_THROW(entVwr::CFeatureImportOldConfig::canonicalizeFile(names.config, file.c_str()));
  EXPECT_TRUE(plat::isDirectory(file.c_str()));
}

// The old viewer's domain as a test gives it.
class FakeDomain : public entVwr::OldViewerDefaults {
 public:
  bool exists = true;
  Entries entries;
  std::string asked;
  bool persistentDomain(const char* name, Entries& out) override {
    asked = name;
    if (!exists) return false;
    out = entries;
    return true;
  }
};

struct DomainScope {
  explicit DomainScope(entVwr::OldViewerDefaults* d) { entVwr::OldViewerDefaults::setCurrent(d); }
  ~DomainScope() { entVwr::OldViewerDefaults::setCurrent(nullptr); }
};

struct ImportConfig {
  plat::Configuration config{"T"};
  ImportConfig() {
    config.newBoolParam("Shared", "d", true);
    config.newStringParam("Encryption", "d", "Server");
    config.newStringParam("UserName", "d", "");
  }
};

TEST(ImportOldConfig, LinuxHasNoOldViewerToImportFrom) {
  entVwr::OldViewerDefaults::Entries entries;
  EXPECT_FALSE(entVwr::OldViewerDefaults::current().persistentDomain(
      entVwr::CFeatureImportOldConfig::kDomain, entries));
  EXPECT_TRUE(entries.empty());
}

TEST(ImportOldConfig, FirstStartImportsChangedSettingsOfTheOldViewer) {
  struct Case {
    const char* name;
    entVwr::OldViewerDefaults::Entries entries;
    const char* file;  // null: no file written
    const char* shared;
  } cases[] = {
      // With "log" the old defaults are known: a default value is skipped.
      {"default skipped",
       {{plat::String("log"), plat::String("*:file:10")},
        {plat::String("shared"), plat::String("1")}},
       nullptr,
       "1"},
      {"changed value imported",
       {{plat::String("log"), plat::String("*:file:10")},
        {plat::String("shared"), plat::String("0")},
        {plat::String("encryption"), plat::String("AlwaysOn")}},
       "Encryption=AlwaysOn\nShared=0\n",
       "0"},
      // Without "log" every key that names a parameter counts.
      {"no log: defaults imported too",
       {{plat::String("shared"), plat::String("1")},
        {plat::String("nosuchparam"), plat::String("x")}},
       "Shared=1\n",
       "1"},
      // The old defaults are compared with case.
      {"case of key matters",
       {{plat::String("log"), plat::String("x")}, {plat::String("Shared"), plat::String("1")}},
       "Shared=1\n",
       "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDomain domain;
    domain.entries = c.entries;
    DomainScope scope(&domain);
    ImportConfig cfg;
    ScratchDir dir;
    const std::string file = dir / "config.d/qtmconnect";
    entVwr::CFeatureImportOldConfig::importOldDefaults(cfg.config, file.c_str());
    EXPECT_EQ(domain.asked, "com.tessaly.TolmarViewer.config");
    if (c.file)
      EXPECT_EQ(readFile(file), c.file);
    else
      EXPECT_FALSE(plat::fileExists(file.c_str()));
    EXPECT_STREQ(cfg.config.find("Shared")->getValueStr().get(), c.shared);
  }
}

TEST(ImportOldConfig, LaterStartImportsNothingButStillCanonicalizes) {
  FakeDomain domain;
  domain.entries = {{plat::String("shared"), plat::String("0")}};
  DomainScope scope(&domain);
  ImportConfig cfg;
  plat::ParameterAlias oldUser{"UserName"};
  cfg.config.addCanonicalizer("User", &oldUser);
  ScratchDir dir;
  const std::string file = dir / "qtmconnect";
  writeFile(file, "User=alice\n");

  vwr::CFeatureMgr manager;
  // The manager owns its features.
  auto* feature =
      std::make_unique<entVwr::CFeatureImportOldConfig>(&manager, file.c_str()).release();
  feature->registerParameters(cfg.config);
  EXPECT_EQ(readFile(file), "UserName=alice\n");
  EXPECT_STREQ(cfg.config.find("Shared")->getValueStr().get(), "1");
  EXPECT_TRUE(domain.asked.empty());
}

}  // namespace
