#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "CatalogueCheck.h"
#include "LogCapture.h"
#include "TestLocales.h"
#include "ab/AbStrings.h"
#include "analytics/AnalyticsStrings.h"
#include "annotation/AnnotationStrings.h"
#include "chat/ChatStrings.h"
#include "cmisc/CmiscStrings.h"
#include "entVwr/EntVwrStrings.h"
#include "fops/FopsStrings.h"
#include "ft/FtCommonStrings.h"
#include "ft/FtStrings.h"
#include "hostedremoteaccess/HostedRemoteAccessStrings.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "loc/TransMap.h"

namespace {

using loc::Localize;
using loctest::LocaleParamScope;
using ::testing::IsEmpty;

struct Module {
  const char* name;
  const loc::Catalogue& (*catalogue)();
  void (*registration)();
  const char* prefix;
  size_t identifiers;
  // Identifiers that keep no module prefix; their users ask for them as written.
  std::set<std::string> unprefixed;
  std::set<std::string> englishOnly;
};

const std::vector<Module>& modules() {
  static const std::vector<Module> all = {
      {"cmisc",
       cmisc::catalogue,
       cmisc::registerMessages,
       "cmisc_",
       239,
       {"misc_co_priv_title"},
       {}},
      {"entVwr",
       entVwr::catalogue,
       entVwr::registerStrings,
       "entVwr_",
       241,
       {"entvwr_outbound_connections_not_supported"},
       {}},
      {"ftCommon", ftCommon::catalogue, ftCommon::registerStrings, "ftCommon_", 11, {}, {}},
      {"ft", ft::catalogue, ft::registerMessages, "ft_", 44, {}, {}},
      {"fops", fops::catalogue, fops::registerStrings, "fops_", 65, {}, {}},
      {"ab", ab::catalogue, ab::registerStrings, "ab_", 43, {}, {}},
      {"chat", chat::catalogue, chat::registerStrings, "chat_", 24, {}, {}},
      {"annotation", annotation::catalogue, annotation::registerStrings, "annotation_", 2, {}, {}},
      {"analytics", analytics::catalogue, analytics::registerStrings, "analytics_", 1, {}, {}},
      {"hostedremoteaccess",
       hostedremoteaccess::catalogue,
       hostedremoteaccess::registerMessages,
       "hostedremoteaccess_",
       98,
       {"hra_cmodulehosted_connect_require_sign_in", "hra_cmodulehosted_online_services"},
       {}},
  };
  return all;
}

// Arguments that fit the conversions of a text, in argument order.
void argsFor(const char* text, loc::FmtArgs& args) {
  std::vector<char> kinds;
  int next = 0;
  for (const char* p = text; (p = std::strchr(p, '%'));) {
    if (p[1] == '%') {
      p += 2;
      continue;
    }
    const char* end = p + 1;
    int position = 0;
    while (*end >= '0' && *end <= '9') position = position * 10 + (*end++ - '0');
    if (*end != '$') {
      position = ++next;
      end = p + 1;
    } else {
      end++;
    }
    while (*end && !std::strchr("DSX", *end)) end++;
    if (!*end) break;
    if (kinds.size() < static_cast<size_t>(position)) kinds.resize(position, 'S');
    kinds[position - 1] = *end;
    p = end + 1;
  }
  for (char k : kinds) {
    if (k == 'S')
      args.add("x");
    else
      args.add(7u);
  }
}

plat::String format(const char* text, const loc::FmtArg* args) {
  plat::String out;
  loc::formatArgs(out, text, args);
  return out;
}

void rebuild() { Localize::instance().rebuildTransMap(loc::TransMap::process()); }

class CataloguesTest : public ::testing::Test {
 protected:
  loctest::FakeSystemLocales system_{{}, ""};
};

TEST_F(CataloguesTest, EveryCatalogueHasTheCommonForm) {
  for (const Module& m : modules()) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(loctest::checkCatalogue(m.catalogue(), "", m.englishOnly), m.identifiers);
    for (size_t l = 0; l < m.catalogue().count; l++) {
      const loc::CatalogueLanguage& lang = m.catalogue().languages[l];
      std::set<std::string> seen;
      bool pastPrefixed = false;
      for (size_t i = 0; i < lang.count; i++) {
        std::string id = lang.entries[i].id;
        bool prefixed = id.rfind(m.prefix, 0) == 0;
        if (!prefixed) {
          EXPECT_TRUE(m.unprefixed.count(id)) << lang.language << " " << id;
          seen.insert(id);
          pastPrefixed = true;
        } else {
          // Byte order puts the odd ones after every prefixed identifier.
          EXPECT_FALSE(pastPrefixed) << lang.language << " " << id;
        }
      }
      EXPECT_EQ(seen, m.unprefixed) << lang.language;
    }
  }
}

TEST_F(CataloguesTest, EveryTextFormatsCleanlyAgainstItsOwnConversions) {
  for (const Module& m : modules()) {
    for (size_t l = 0; l < m.catalogue().count; l++) {
      const loc::CatalogueLanguage& lang = m.catalogue().languages[l];
      for (size_t i = 0; i < lang.count; i++) {
        loc::FmtArgs args;
        argsFor(lang.entries[i].text, args);
        plat::DString out;
        EXPECT_TRUE(loc::formatArgsAppend(out, lang.entries[i].text, args.head()))
            << lang.language << " " << lang.entries[i].id;
      }
    }
  }
}

TEST_F(CataloguesTest, AllTextsAreInTheStoreFromLoadTimeWithoutCopies) {
  for (const Module& m : modules()) {
    for (size_t l = 0; l < m.catalogue().count; l++) {
      const loc::CatalogueLanguage& lang = m.catalogue().languages[l];
      for (size_t i = 0; i < lang.count; i++)
        EXPECT_EQ(Localize::instance().tableText(lang.language, lang.entries[i].id),
                  lang.entries[i].text)
            << lang.language << " " << lang.entries[i].id;
    }
  }
}

TEST_F(CataloguesTest, RegisteringAgainChangesNothing) {
  for (const Module& m : modules()) {
    m.registration();
    m.registration();
    const loc::Catalogue& c = m.catalogue();
    for (size_t l = 0; l < c.count; l++) {
      for (size_t i = 0; i < c.languages[l].count; i++)
        EXPECT_EQ(
            Localize::instance().tableText(c.languages[l].language, c.languages[l].entries[i].id),
            c.languages[l].entries[i].text);
    }
  }
}

// The file-transfer audit texts are in every language, those of folder
// operations included.
TEST_F(CataloguesTest, FileTransferTextsInGerman) {
  LocaleParamScope locale("de_DE");
  rebuild();
  plat::test::LogCapture capture("Localize", 0);
  EXPECT_STREQ(LOC_TEXT("ftCommon_audit_created_dir"), "Vom Techniker erstellter Ordner:");
  EXPECT_STREQ(LOC_TEXT("ftCommon_audit_deleted_path"), "Vom Techniker gelöscht:");
  EXPECT_STREQ(LOC_TEXT("ftCommon_audit_renamed_path"), "Vom Techniker umbenannt:");
  EXPECT_STREQ(LOC_TEXT("ftCommon_audit_uploaded_files"), "Vom Techniker hochgeladene Dateien:");
  EXPECT_STREQ(LOC_TEXT("fops_dialog_critical_error"),
               "Der Dateiübertragungsprozess ist fehlgeschlagen");
  EXPECT_THAT(capture.textsFrom("Localize"), IsEmpty());
}

TEST_F(CataloguesTest, UnprefixedIdentifiersAreFoundOnlyAsWritten) {
  LocaleParamScope locale("en_US");
  EXPECT_STREQ(loc::findTranslation("misc_co_priv_title", false), "Privacy");
  EXPECT_EQ(loc::findTranslation("cmisc_co_priv_title", false), nullptr);
  EXPECT_STREQ(loc::findTranslation("entvwr_outbound_connections_not_supported", false),
               "Outbound connections are not supported");
  EXPECT_EQ(loc::findTranslation("entVwr_outbound_connections_not_supported", false), nullptr);
}

TEST_F(CataloguesTest, TextsFormatTheirArguments) {
  const auto en = [](const char* id) { return Localize::instance().tableText("en", id); };
  {
    loc::FmtArgs args(42u);
    EXPECT_STREQ(format(en("fops_progress_transferqueuetab_text_transferring"), args.head()).get(),
                 "Transferring... (42%)");
  }
  {
    plat::String out = format(en("ab_offlineteams_param"), nullptr);
    EXPECT_NE(std::strstr(out.get(), " %2C and %25 "), nullptr) << out.get();
  }
  {
    loc::FmtArgs args("Office Mac", 2u);
    EXPECT_STREQ(format(en("entVwr_main_copy_n_of"), args.head()).get(), "Office Mac (Copy 2)");
  }
  {
    loc::FmtArgs args(3u, 10u);
    EXPECT_STREQ(format(en("entVwr_imex_dlg_export_progress"), args.head()).get(),
                 "Exported 3 of 10 connections...");
  }
  {
    loc::FmtArgs args(150u);
    EXPECT_STREQ(format(en("cmisc_co_scaling_percent"), args.head()).get(), "150%");
    EXPECT_STREQ(format(en("cmisc_scale_none_tb"), nullptr).get(), "Scale to 100%");
  }
}

TEST_F(CataloguesTest, LanguageSpecificForms) {
  const char* const languages[] = {"de", "es", "fr", "en", "pt"};
  for (const char* lang : languages) {
    SCOPED_TRACE(lang);
    // The monitor's number is its own keyboard mark.
    loc::FmtArgs two(2u);
    plat::String monitor =
        format(Localize::instance().tableText(lang, "cmisc_select_monitor_fmt"), two.head());
    EXPECT_NE(std::strstr(monitor.get(), "&2"), nullptr) << monitor.get();
    // The key's name follows the prefix directly.
    const char* prefix = Localize::instance().tableText(lang, "cmisc_f8menu_sendmenukey_prefix");
    ASSERT_NE(prefix, nullptr);
    EXPECT_EQ(prefix[std::strlen(prefix) - 1], ' ');
    // The registered-trademark sign as UTF-8.
    EXPECT_NE(std::strstr(Localize::instance().tableText(lang, "chat_app_name_r"), "\xC2\xAE"),
              nullptr);
    // Texts that take positional arguments keep both.
    loc::FmtArgs copy("A", 2u);
    plat::String copied =
        format(Localize::instance().tableText(lang, "entVwr_main_copy_n_of"), copy.head());
    EXPECT_NE(std::strchr(copied.get(), 'A'), nullptr) << copied.get();
    EXPECT_NE(std::strchr(copied.get(), '2'), nullptr) << copied.get();
  }
}

}  // namespace
