#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HeadlessWindows.h"
#include "PrivateCups.h"
#include "SettingsTranscripts.h"
#include "TestLocales.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "orrinSettings/OrrinOutboundPrinting.h"
#include "orrinSettings/OrrinSettings.h"
#include "os/HostInfo.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "print/PrinterIniProxy.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace {

using V = ztw::DataTypesVariant;
using ztw::test::DecodedReply;

const char kOut[] = "com.tessaly.connect/outboundSettings";
const char kIn[] = "com.tessaly.connect/outboundSettingsCb";

const std::string kDisabled = "Your printer will not be shared.\n\nPrinting will not be available.";
const std::string kNoDefault =
    "There is no default printer\n\nPrinting will not be available unless you install a printer "
    "before you connect to Tolmar Server.";

struct NoSave : orrinSettings::OrrinSaveSettingsCb {
  void saveSettings(plat::Configuration&) override {}
};

// The printing settings and a bridge over one configuration, on the
// outbound pair.
struct Printing {
  loctest::LocaleParamScope english{"en_US"};
  ztw::test::HeadlessWindows w;
  plat::Configuration config{"T"};
  NoSave saver;
  std::unique_ptr<ztw::UiChannelHelper> channel;
  std::unique_ptr<orrinSettings::OrrinSettings> bridge;
  std::unique_ptr<orrinSettings::OrrinOutboundPrinting> printing;

  explicit Printing(bool changeDefault) {
    config.newBoolParam("EnableRemotePrinting", "d", true);
    config.newBoolParam("ChangeServerDefaultPrinter", "d", false);
    if (changeDefault) config.find("ChangeServerDefaultPrinter")->setParam("1", 10);
    channel = std::make_unique<ztw::UiChannelHelper>(plat::String(kOut), plat::String(kIn));
    bridge = std::make_unique<orrinSettings::OrrinSettings>(&config, channel.get(), &saver, nullptr,
                                                            10, false);
    printing = std::make_unique<orrinSettings::OrrinOutboundPrinting>(&config, channel.get());
    channel->addHandler("initConfig", [this](const V&) {
      channel->invoke("configReady", V());
      return V();
    });
  }
  ~Printing() {
    printing.reset();
    bridge.reset();
    channel.reset();
  }
  // The "printingInfoRes" one "requestPrintingInfo" brings.
  std::pair<std::string, std::string> info() {
    w.clearSent();
    DecodedReply reply = ztw::test::decodeReply(w.main.call(kIn, "requestPrintingInfo", V()).reply);
    EXPECT_EQ(reply.kind, DecodedReply::kSuccess) << reply.message;
    auto sent = w.received(0, kOut);
    if (sent.size() != 1 || sent[0].first != "printingInfoRes") {
      ADD_FAILURE() << "no printingInfoRes";
      return {};
    }
    const V::Map& m = sent[0].second.getMap();
    return {m.at(V("disabledText")).getString().get(), m.at(V("infoText")).getString().get()};
  }
};

TEST(OrrinOutboundPrinting, NoPrinterSaysSoAndTheGoldenTranscriptIsRecordedThen) {
  printtest::PrivateCups cups;
  ASSERT_TRUE(cups.ready()) << cups.logTail();
  Printing p(false);
  EXPECT_EQ(p.info(), std::make_pair(kDisabled, kNoDefault));

  // Without a printer the texts are the same on every machine: the page's
  // side is app/settings/tests/outbound_transcripts.test.ts.
  Printing recorded(true);
  const V request(V::List{V("EnableRemotePrinting"), V("ChangeServerDefaultPrinter")});
  std::vector<std::string> transcripts{settingstest::recordTranscript(
      recorded.w.main, "outPrinting: no printer, then sharing turned off", kOut, kIn,
      {{"initConfig", V()},
       {"requestPrintingInfo", V()},
       {"requestParams", request},
       {"setParamValue", V(V::List{V("EnableRemotePrinting"), V("0"), V(false)})},
       {"requestPrintingInfo", V()},
       {"requestParams", request}})};
  ztw::test::expectTranscriptFile(
      QTM_SOURCE_DIR "/testdata/printing_transcripts.json",
      settingstest::transcriptFile(
          "Exchanges of the printing page with the printing settings and a settings bridge, "
          "with a print system that has no printer, written by "
          "OrrinOutboundPrintingIntegrationTest.cpp (QTM_UPDATE_TRANSCRIPTS=1) and replayed by "
          "the app's settings tests, in hex of the channel value encoding.",
          transcripts));
}

TEST(OrrinOutboundPrinting, TheDefaultPrinterIsNamedAsItWillBeShared) {
  printtest::PrivateCups cups;
  ASSERT_TRUE(cups.ready()) << cups.logTail();
  ASSERT_TRUE(cups.addFileQueue("LetterDesk", cups.letterPpd(), "Back office"));
  ASSERT_TRUE(cups.addFileQueue("A4Desk", cups.a4Ppd(), "Front desk"));
  ASSERT_EQ(cups.run({"lpadmin", "-d", "A4Desk"}), 0) << cups.logTail();
  const std::string suggested =
      print::suggestedPrinterName("A4Desk", os::getLocalHostName().get()).get();
  ASSERT_NE(suggested.find("A4Desk"), std::string::npos) << suggested;
  struct Case {
    bool changeDefault;
    std::string info;
  } cases[] = {
      {true, "Your default printer will be shared as '" + suggested +
                 "'.\n\nThis printer will be made the Tolmar Server computer's default printer "
                 "while you are connected."},
      {false, "Your default printer will be shared as '" + suggested +
                  "'.\n\nThe Tolmar Server's default printer will not be changed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.changeDefault);
    Printing p(c.changeDefault);
    EXPECT_EQ(p.info(), std::make_pair(kDisabled, c.info));
  }
}

}  // namespace
