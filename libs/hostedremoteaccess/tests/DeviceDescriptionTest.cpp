#include <gtest/gtest.h>

#include "hostedremoteaccess/DeviceDescription.h"
#include "os/HostInfo.h"

namespace {

using hostedremoteaccess::DeviceDescription;
using hostedremoteaccess::DeviceFacts;

plat::String text(const char* s) { return s ? plat::String(s) : plat::String(); }

TEST(DeviceDescription, NameAndFieldsFromTheHostFacts) {
  struct Case {
    const char* computer;
    const char* localHost;
    const char* user;
    const char* name;
  } cases[] = {
      {"Office Mac", "office-mac", "alex", "alex, Office Mac"},
      {"office-mac", "office-mac", "alex", "alex@office-mac"},
      {"Office Mac", nullptr, "alex", "alex, Office Mac"},
      {"", "office-mac", "alex", "alex@office-mac"},
      {nullptr, "office-mac", "alex", "alex@office-mac"},
      {"Office Mac", "office-mac", "", "Office Mac"},
      {"office-mac", "office-mac", nullptr, "office-mac"},
      {"", nullptr, "", ""},
      {nullptr, nullptr, "alex", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFacts f;
    f.computerName = text(c.computer);
    f.localHostName = text(c.localHost);
    f.userName = text(c.user);
    EXPECT_STREQ(DeviceDescription(f).name.c_str(), c.name);
  }

  DeviceFacts f;
  f.hostName = text("office-mac.example.com");
  f.modelDescription = text("LENOVO 20XW");
  f.hardwareModel = text("20XW");
  f.osVersion = text("Debian GNU/Linux 12 (bookworm) (Linux 6.1.0)");
  f.appName = text("qtmconnect");
  struct Version {
    const char* version;
    const char* appName;
  } versions[] = {{"8.0.0 (r189)", "qtmconnect/8.0.0"},
                  {"8.1.2d3", "qtmconnect/8.1.2"},
                  {"8.0.0", "qtmconnect/8.0.0"},
                  {nullptr, "qtmconnect/"}};
  for (const Version& v : versions) {
    f.productVersion = text(v.version);
    DeviceDescription d(f);
    EXPECT_STREQ(d.appName.get(), v.appName);
    EXPECT_STREQ(d.machineName.get(), "office-mac.example.com");
    EXPECT_STREQ(d.deviceName.get(), "LENOVO 20XW");
    EXPECT_STREQ(d.deviceForm.get(), "20XW");
    EXPECT_STREQ(d.osName.get(), "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0)");
  }

  // A machine that says nothing gives empty texts, never null ones.
  DeviceDescription none{DeviceFacts()};
  for (const plat::String* s :
       {&none.name, &none.machineName, &none.deviceName, &none.deviceForm, &none.osName})
    EXPECT_STREQ(s->get(), "");
}

TEST(DeviceDescription, ThisMachine) {
  DeviceDescription d;
  plat::String host = os::getHostName();
  EXPECT_STREQ(d.machineName.get(), host.c_str());
  EXPECT_NE(d.name.get()[0], '\0');
  EXPECT_STREQ(d.deviceForm.get(), os::getHardwareModel().c_str());
  EXPECT_STREQ(d.deviceName.get(), os::getModelDescription().c_str());
  EXPECT_NE(d.osName.get()[0], '\0');
  EXPECT_NE(std::string(d.appName.get()).find('/'), std::string::npos);
}

}  // namespace
