#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "ScratchDir.h"
#include "loc/Locales.h"
#include "os/LogDestSyslog.h"
#include "plat/Configuration.h"
#include "plat/File.h"
#include "plat/LogDestFile.h"
#include "plat/LogSrc.h"
#include "plat/unix/FileConfig.h"
#include "product/Init.h"

// product::init changes process-wide state once per process, so every case
// runs it in a child of its own, with a scratch home, profile and system
// folder, and reports what it saw as name=value lines.
namespace {

using Report = std::map<std::string, std::string>;

constexpr uid_t kNobody = 65534;

plat::LogSrc gInitTestLog("InitTest");

struct Child {
  plattest::ScratchDir dir;
  std::string home = dir / "home";
  std::string etc = dir / "etc";

  Child() {
    plat::mkDirs(home.c_str());
    plat::mkDirs((etc + "/config.d").c_str());
    plat::mkDirs((etc + "/policy.d").c_str());
    // An unprivileged child must be able to work in the scratch folder.
    if (geteuid() == 0) {
      for (const std::string& p : {dir.path(), home, etc, etc + "/config.d", etc + "/policy.d"})
        if (chown(p.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "chown " << p;
    }
  }

  // Runs the body in a child that keeps the super-user's rights only when
  // asked; the body fills the report.
  Report run(const std::function<void(Report&)>& body, bool keepRoot = false) {
    std::string out = dir / "report";
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      Report r;
      try {
        if (geteuid() == 0 && !keepRoot) {
          if (setgid(kNobody) != 0 || setuid(kNobody) != 0) std::_Exit(3);
        }
        setenv("HOME", home.c_str(), 1);
        for (const char* v :
             {"TOLMAR_PROFILE", "TOLMAR_CONFIG_PROFILE", "TOLMAR_PROFILE_DIR", "XDG_STATE_HOME"})
          unsetenv(v);
        product::detail::setSystemConfigDirForTest(etc.c_str());
        body(r);
      } catch (plat::Exception& e) {
        r["exception"] = e.msg();
      }
      FILE* f = std::fopen(out.c_str(), "w");
      if (!f) std::_Exit(4);
      for (const auto& [k, v] : r) {
        std::string escaped;
        for (char c : v) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        std::fprintf(f, "%s=%s\n", k.c_str(), escaped.c_str());
      }
      std::fclose(f);
      std::fflush(nullptr);
      std::_Exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    Report r;
    std::string text = plattest::readFile(out);
    size_t start = 0;
    while (start < text.size()) {
      size_t nl = text.find('\n', start);
      std::string line = text.substr(start, nl - start);
      size_t eq = line.find('=');
      std::string value = line.substr(eq + 1);
      for (size_t p; (p = value.find("\\n")) != std::string::npos;) value.replace(p, 2, "\n");
      r[line.substr(0, eq)] = value;
      start = nl + 1;
    }
    return r;
  }
};

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "<unset>";
}

int mode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

void reportDirs(Report& r) {
  r["userBase"] = product::userBaseDir();
  r["profile"] = product::profileDir();
  r["config"] = product::configDir();
  r["configD"] = product::configDDir();
  r["programFile"] = product::programConfigFile();
  r["profileEnv"] = env("TOLMAR_PROFILE_DIR");
  r["userBaseMode"] = std::to_string(mode(product::userBaseDir()));
  r["configDMode"] = std::to_string(mode(product::configDDir()));
  r["configDExists"] = plat::isDirectory(product::configDDir()) ? "yes" : "no";
}

TEST(ProductInit, AProfileNameBecomesOneSafeFolderUnderProfiles) {
  Child c;
  Report r = c.run([](Report& r) {
    setenv("TOLMAR_PROFILE", "work/a", 1);
    product::init("/bin/prog", "inittest", nullptr, nullptr, false, false);
    reportDirs(r);
  });
  ASSERT_EQ(r.count("exception"), 0u) << r["exception"];
  std::string base = c.home + "/.tolmar";
  EXPECT_EQ(r["userBase"], base);
  EXPECT_EQ(r["profile"], base + "/profiles/work-a");
  EXPECT_EQ(r["profileEnv"], base + "/profiles/work-a");
  EXPECT_EQ(r["config"], base + "/profiles/work-a");
  EXPECT_EQ(r["configD"], base + "/profiles/work-a/config.d");
  EXPECT_EQ(r["programFile"], base + "/profiles/work-a/config.d/inittest");
  EXPECT_EQ(r["configDExists"], "yes");
  EXPECT_EQ(r["userBaseMode"], std::to_string(0700));
  EXPECT_EQ(r["configDMode"], std::to_string(0700));
}

TEST(ProductInit, AnEmptyProfileIsTheBaseAndAConfigurationProfileIsItsOwn) {
  Child c;
  Report r = c.run([](Report& r) {
    setenv("TOLMAR_PROFILE", "", 1);
    setenv("TOLMAR_CONFIG_PROFILE", "cfg", 1);
    setenv("TOLMAR_PROFILE_DIR", "/replaced", 1);
    product::init("/bin/prog", "inittest", nullptr, nullptr, false, false);
    reportDirs(r);
  });
  std::string base = c.home + "/.tolmar";
  EXPECT_EQ(r["profile"], base);
  EXPECT_EQ(r["profileEnv"], base);
  EXPECT_EQ(r["config"], base + "/profiles/cfg");
  EXPECT_EQ(r["configDExists"], "yes");
}

TEST(ProductInit, ProfileNamesThatLeaveTheirFolderAreRefused) {
  struct Case {
    const char* variable;
    const char* name;
  };
  for (const Case& k : {Case{"TOLMAR_PROFILE", "."}, Case{"TOLMAR_PROFILE", ".."},
                        Case{"TOLMAR_CONFIG_PROFILE", ".."}}) {
    SCOPED_TRACE(std::string(k.variable) + "=" + k.name);
    Child c;
    Report r = c.run([&](Report& r) {
      setenv(k.variable, k.name, 1);
      product::init("/bin/prog", "inittest", nullptr, nullptr, false, false);
      reportDirs(r);
    });
    EXPECT_EQ(r["exception"], std::string("Error: ") + k.variable + " \"" + k.name +
                                  "\" is not a valid profile name");
    EXPECT_EQ(r.count("profile"), 0u);
  }
}

TEST(ProductInit, WithoutANameTheProgramIsNamedAfterItsExecutable) {
  Child c;
  Report r = c.run([](Report& r) {
    product::init(nullptr, nullptr, nullptr, nullptr, false, false);
    r["programFile"] = product::programConfigFile();
  });
  EXPECT_EQ(r["programFile"], c.home + "/.tolmar/config.d/product_integration_tests");
}

TEST(ProductInit, HomeComesFromTheAccountWhenUnset) {
  Child c;
  Report r = c.run([](Report& r) {
    unsetenv("HOME");
    product::initAppInfo("/bin/prog", "inittest", nullptr);
    r["home"] = env("HOME");
    struct passwd* pw = getpwuid(geteuid());
    r["account"] = pw ? pw->pw_dir : "?";
  });
  EXPECT_EQ(r["home"], r["account"]);
}

TEST(ProductInit, TheSuperUserAlwaysGetsItsOwnHome) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the super-user";
  Child c;
  Report r = c.run(
      [](Report& r) {
        product::initAppInfo("/bin/prog", "inittest", nullptr);
        r["home"] = env("HOME");
        r["account"] = getpwuid(0)->pw_dir;
        product::initLogDefaults(nullptr, nullptr, nullptr, false);
        r["logDir"] = plat::logDirParam().get();
      },
      true);
  EXPECT_EQ(r["home"], r["account"]);
  EXPECT_NE(r["home"], c.home);
  EXPECT_EQ(r["logDir"], "/var/log");
}

TEST(ProductInit, ASetUidProgramIgnoresTheCallersSettings) {
  Child c;
  Report r = c.run([&c](Report& r) {
    plat::detail::setSetUidForTest(1);
    setenv("HOME", "/somewhere/else", 1);
    setenv("TMPDIR", c.dir.path().c_str(), 1);
    setenv("TOLMAR_PROFILE", "caller", 1);
    setenv("TOLMAR_CONFIG_PROFILE", "caller", 1);
    setenv("TOLMAR_PROFILE_DIR", "/caller", 1);
    product::initAppInfo("/bin/prog", "inittest", nullptr);
    r["home"] = env("HOME");
    r["account"] = getpwuid(geteuid())->pw_dir;
    r["tmp"] = plat::tempDir();
    // Go on in the scratch home, as the account's may not be writable here.
    setenv("HOME", c.home.c_str(), 1);
    product::initProfileDirs();
    product::initLogDefaults(nullptr, nullptr, nullptr, false);
    reportDirs(r);
  });
  ASSERT_EQ(r.count("exception"), 0u) << r["exception"];
  EXPECT_EQ(r["home"], r["account"]);
  EXPECT_EQ(r["tmp"], "/tmp");
  EXPECT_EQ(r["profile"], c.home + "/.tolmar");
  EXPECT_EQ(r["config"], c.home + "/.tolmar");
  EXPECT_EQ(r["profileEnv"], c.home + "/.tolmar");
}

TEST(ProductInit, LogDefaultsFollowTheProgram) {
  Child c;
  Report r = c.run([](Report& r) {
    product::init("/bin/prog", "inittest", nullptr, "*:file:30", false, false);
    r["logDir"] = plat::logDirParam().get();
    r["logFile"] = plat::logFileParam().get();
    r["log"] = plat::logParam().get();
    r["stderr"] = plat::LogDestFile::stderrDest() ? "yes" : "no";
    r["file"] = plat::LogDestFile::fileDest() ? "yes" : "no";
    r["uri"] = plat::Configuration::global()->get("_ProductUri")->getValueStr().c_str();
    r["uriPriority"] =
        std::to_string(plat::Configuration::global()->get("_ProductUri")->getPriority());
  });
  EXPECT_EQ(r["logDir"], "$HOME/.local/state/tolmar");
  EXPECT_EQ(r["logFile"], "inittest.log");
  EXPECT_EQ(r["log"], "*:file:30");
  EXPECT_EQ(r["stderr"], "yes");
  EXPECT_EQ(r["file"], "yes");
  EXPECT_EQ(r["uri"], product::kProductUri);
  EXPECT_EQ(r["uriPriority"], "0");

  r = c.run([](Report& r) {
    setenv("XDG_STATE_HOME", "/state", 1);
    product::init("/bin/prog", "inittest", nullptr, nullptr, false, false);
    r["logDir"] = plat::logDirParam().get();
    r["log"] = plat::logParam().get();
  });
  EXPECT_EQ(r["logDir"], "$XDG_STATE_HOME/tolmar");
  EXPECT_EQ(r["log"], "*:stderr:10");
}

TEST(ProductInit, FileLoggingWritesTheAboutTextAndTheLines) {
  Child c;
  Report r = c.run([](Report& r) {
    product::init("/bin/prog", "inittest", nullptr, "*:file:30", true, false);
    plat::initLogging();
    gInitTestLog.status("started up");
    r["path"] = plat::LogDestFile::fileDest()->path().c_str();
  });
  std::string path = c.home + "/.local/state/tolmar/inittest.log";
  EXPECT_EQ(r["path"], path);
  std::string text = plattest::readFile(path);
  EXPECT_NE(text.find("inittest"), std::string::npos);
  EXPECT_NE(text.find("Copyright (C)"), std::string::npos) << text;
  EXPECT_NE(text.find("InitTest: started up"), std::string::npos) << text;
}

TEST(ProductInit, ConfigurationAndPolicyFilesAreLoaded) {
  Child c;
  plattest::writeFile(c.etc + "/config.d/common", "LogKeepDays=5\nCompactLog=1\n");
  plattest::writeFile(c.etc + "/policy.d/inittest", "LogKeepDays=9\n");
  Report r = c.run([&c](Report& r) {
    plat::mkDirs((c.home + "/.tolmar/config.d").c_str());
    plattest::writeFile(c.home + "/.tolmar/config.d/inittest", "CompactLog=0\n");
    product::init("/bin/prog", "inittest", nullptr, nullptr, false, true);
    plat::ConfigParameter* keep = plat::Configuration::global()->get("LogKeepDays");
    r["keep"] = keep->getValueStr().c_str();
    r["keepPriority"] = std::to_string(keep->getPriority());
    r["keep10"] = keep->getValueStrAt(10).c_str();
    r["compact"] = plat::compactLogParam().getValueStr().c_str();
  });
  ASSERT_EQ(r.count("exception"), 0u) << r["exception"];
  EXPECT_EQ(r["keep"], "9");
  EXPECT_EQ(r["keepPriority"], "30");
  EXPECT_EQ(r["keep10"], "5");
  EXPECT_EQ(r["compact"], "0") << "the user's file overrides the system's";
}

TEST(ProductInit, ABadConfigurationFileStopsStartUp) {
  Child c;
  plat::mkDirs((c.etc + "/config.d/common").c_str());
  Report r =
      c.run([](Report&) { product::init("/bin/prog", "inittest", nullptr, nullptr, false, true); });
  EXPECT_EQ(r["exception"].rfind("Error reading " + c.etc + "/config.d/common: ", 0), 0u)
      << r["exception"];
}

TEST(ProductInit, AboutTextsNameTheVersionTheSystemAndTheLegalNotices) {
  Child c;
  Report r = c.run([](Report& r) {
    product::setVersionString("8.0.0 (r189)");
    product::setBuildVersion("8.0.0.189");
    setenv("LANG", "en_US.UTF-8", 1);
    product::init("/bin/prog", "inittest", nullptr, nullptr, false, false);
    r["version"] = product::versionString();
    r["line"] = product::versionLine();
    r["os"] = product::osLine();
    r["markup"] = product::markedUpInfo();
    r["about"] = product::aboutText();
  });
  EXPECT_EQ(r["version"], "8.0.0 (r189)");
  EXPECT_EQ(r["line"].rfind("inittest 8.0.0 (r189) x64 (", 0), 0u) << r["line"];
  EXPECT_EQ(r["line"].find("  "), std::string::npos);
  EXPECT_EQ(r["os"].rfind("OS: ", 0), 0u);
  EXPECT_NE(r["os"].find("Linux"), std::string::npos) << r["os"];
  EXPECT_NE(r["os"].find(", x86_64"), std::string::npos) << r["os"];
  EXPECT_EQ(r["markup"].rfind("<div style=\"text-align:left\">Copyright \u00a9", 0), 0u)
      << r["markup"];
  EXPECT_NE(r["markup"].find("<a href=\"https://www.tessaly.com/docs/8/foss.html\">here</a>"),
            std::string::npos)
      << r["markup"];
  const std::string& about = r["about"];
  EXPECT_EQ(about.rfind(r["line"] + "\n", 0), 0u);
  EXPECT_NE(about.find("Copyright (C) 2002"), std::string::npos);
  EXPECT_NE(about.find("Tessaly(R)"), std::string::npos);
  EXPECT_EQ(about.find("\u00a9"), std::string::npos);
  EXPECT_NE(about.find("https://www.tessaly.com/docs/8/foss.html\nOS: "), std::string::npos);
  for (size_t start = 0, nl; start < about.size(); start = nl + 1) {
    nl = about.find('\n', start);
    if (nl == std::string::npos) nl = about.size();
    EXPECT_LE(nl - start, 79u) << about.substr(start, nl - start);
  }
}

TEST(ProductInit, TheDisplayNameIsTranslated) {
  Child c;
  Report r = c.run([](Report& r) {
    loc::localeParam().setParam("de_DE", plat::kPriorityPreference);
    // Any identifier of a registered catalogue serves as a display name here.
    product::init("/bin/prog", "inittest", "plat_usage_label", nullptr, false, false);
    r["line"] = product::versionLine();
  });
  EXPECT_EQ(r["line"].rfind("Verwendung: 0.1 ", 0), 0u) << r["line"];
}

TEST(ProductInit, AboutTextsFollowTheLocale) {
  Child c;
  Report r = c.run([](Report& r) {
    loc::localeParam().setParam("de_DE", plat::kPriorityPreference);
    product::init("/bin/prog", "inittest", nullptr, nullptr, false, false);
    r["de"] = product::aboutText();
    loc::localeParam().setParam("fr_FR", plat::kPriorityPreference);
    r["fr"] = product::aboutText();
    r["frMarkup"] = product::markedUpInfo();
  });
  EXPECT_NE(r["de"].find("Alle Rechte vorbehalten"), std::string::npos) << r["de"];
  EXPECT_NE(r["fr"].find("Tous droits r\u00e9serv\u00e9s"), std::string::npos) << r["fr"];
  EXPECT_NE(r["frMarkup"].find("Cliquez <a href="), std::string::npos) << r["frMarkup"];
}

TEST(ProductInit, SyslogDestinationIsNamedAfterTheProgram) {
  Child c;
  Report r = c.run([](Report& r) {
    static const os::detail::SyslogCalls calls = {[](const char*) { return true; },
                                                  [](int, const char*, const char*) {}, [] {}};
    os::detail::setSyslogCalls(&calls);
    product::init("/bin/prog", "inittest", nullptr, nullptr, false, false);
    product::initSyslog();
    auto* dest = dynamic_cast<os::LogDestSyslog*>(plat::LogDest::find("syslog"));
    r["facility"] = dest ? dest->facility() : "none";
    r["enabled"] = dest && dest->enabled() ? "yes" : "no";
  });
  EXPECT_EQ(r["facility"], "com.tessaly.inittest");
  EXPECT_EQ(r["enabled"], "yes");
}

TEST(ProductInit, TheSettingsFileTakesSavedValues) {
  Child c;
  Report r = c.run([](Report& r) {
    product::init("/bin/prog", "inittest", nullptr, nullptr, false, false);
    plat::FileConfig::saveValue(product::programConfigFile(), "LogKeepDays", "3", 0);
    r["file"] = plattest::readFile(product::programConfigFile());
  });
  EXPECT_EQ(r["file"], "LogKeepDays=3\n");
}

TEST(ProductVersion, VersionLineAndDocumentationVersion) {
  EXPECT_STREQ(
      product::makeVersionLine("Viewer", "8.0.0 (r189)", "x64", "Apr  9 2025 15:55:34").get(),
      "Viewer 8.0.0 (r189) x64 (Apr 9 2025 15:55:34)");
  EXPECT_STREQ(product::makeVersionLine("A", "1", "x64", "Apr    9").get(), "A 1 x64 (Apr 9)");
  EXPECT_STREQ(product::docVersionOf(nullptr, "8.0.0.189").get(), "8");
  EXPECT_STREQ(product::docVersionOf(nullptr, "0.1").get(), "0");
  EXPECT_STREQ(product::docVersionOf(nullptr, "dev").get(), "dev");
  EXPECT_STREQ(product::docVersionOf("7.5", "8.0.0.189").get(), "7.5");
}

}  // namespace
