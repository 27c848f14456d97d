// Connection records on the wire and the text shown for their user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestLocales.h"
#include "loc/Localize.h"
#include "loc/TransMap.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "score/ConnInfo.h"

namespace {

using score::ConnInfo;

// Writes records to memory and reads them back to fix their byte layout, then checks which text is
// shown for a record's user. On the wire a record is six strings in field order, each led by a
// one-byte length. The display tests depend on the process-wide translation map, so their fixture
// rebuilds it under a chosen locale first.
std::string bytesOf(const ConnInfo& info) {
  rdr::MemOutStream out;
  info.write(out);
  return std::string(reinterpret_cast<const char*>(out.data()), out.length());
}

ConnInfo readBytes(const std::string& bytes) {
  rdr::MemInStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  ConnInfo info;
  info.read(in);
  return info;
}

TEST(ConnInfoTest, SixShortStringsInOrder) {
  ConnInfo info{"jane", "host (1.2.3.4)", "1.2.3.4::5", "10.0.0.1::5900", "fvk", "System"};
  const std::string bytes = bytesOf(info);
  EXPECT_EQ(bytes, std::string("\x04jane\x0ehost (1.2.3.4)\x0a"
                               "1.2.3.4::5\x0e"
                               "10.0.0.1::5900\x03"
                               "fvk\x06System"));
  ConnInfo back = readBytes(bytes);
  EXPECT_EQ(back.userName, "jane");
  EXPECT_EQ(back.peerDisplayAddr, "host (1.2.3.4)");
  EXPECT_EQ(back.peerAddr, "1.2.3.4::5");
  EXPECT_EQ(back.localAddr, "10.0.0.1::5900");
  EXPECT_EQ(back.permissions, "fvk");
  EXPECT_EQ(back.userType, "System");
}

TEST(ConnInfoTest, EmptyRecordIsSixZeroBytes) {
  EXPECT_EQ(bytesOf(ConnInfo{}), std::string(6, '\0'));
  ConnInfo back = readBytes(std::string(6, '\0'));
  EXPECT_EQ(back.userName, "");
  EXPECT_EQ(back.userType, "");
}

TEST(ConnInfoTest, LongFieldsAreCutAt255Bytes) {
  ConnInfo info;
  info.userName = std::string(300, 'u');
  // A one-byte length can hold 255 at most, so the last 45 of the 300 bytes are dropped on
  // writing.
  ConnInfo back = readBytes(bytesOf(info));
  EXPECT_EQ(back.userName, std::string(255, 'u'));
}

TEST(ConnInfoTest, AShortRecordFailsAndChangesNothing) {
  ConnInfo info{"keep", "", "", "", "", ""};
  const std::string bytes = bytesOf(ConnInfo{"new", "a", "b", "c", "d", "e"});
  // The record is 14 bytes, so the cuts run from 0 to 13. From cut 4 on the new name is complete,
  // yet "keep" must remain: read may store nothing until all six strings have arrived.
  for (size_t cut = 0; cut < bytes.size(); cut++) {
    rdr::MemInStream in(bytes.data(), static_cast<int32_t>(cut));
    EXPECT_THROW(info.read(in), rdr::EndOfStream) << cut;
    EXPECT_EQ(info.userName, "keep");
  }
}

class ConnInfoUserTest : public ::testing::Test {
 protected:
  // Member initialisers run before this body, so the fake system locales and en_US are already in
  // force when the map is rebuilt.
  ConnInfoUserTest() { loc::Localize::instance().rebuildTransMap(loc::TransMap::process()); }
  loctest::FakeSystemLocales system_{{}, ""};
  loctest::LocaleParamScope locale_{"en_US"};
};

TEST_F(ConnInfoUserTest, UserTypesGiveLabelsOrTheName) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"", "jane"},
      {"System", "jane"},
      {"Admin", "Administrative user"},
      {"admin", "jane"},
      {"ViewOnly", "View-only user"},
      {"InputOnly", "Input-only user"},
      {"Standard", "Standard user"},
      {"Guest", "Tolmar guest user"},
      {"Anonymous", "Anonymous user"},
      {"Other", "jane"},
  };
  // Type names match by exact case: "Admin" gives a label while "admin", like an empty or unknown
  // type, falls back to the user name.
  for (const auto& [type, shown] : cases) {
    ConnInfo info{"jane", "", "", "", "", type};
    EXPECT_EQ(score::getConnInfoLocUser(info), shown) << type;
  }
  // The name "*" is special here: with type System it is shown as a label instead of as itself.
  ConnInfo all{"*", "", "", "", "", "System"};
  EXPECT_EQ(score::getConnInfoLocUser(all), "All users");
}

TEST_F(ConnInfoUserTest, LabelsFollowTheLanguage) {
  locale_.set("de_DE");
  loc::Localize::instance().rebuildTransMap(loc::TransMap::process());
  ConnInfo info{"x", "", "", "", "", "Guest"};
  EXPECT_EQ(score::getConnInfoLocUser(info), "Tolmar-Gastbenutzer");
}

}  // namespace
