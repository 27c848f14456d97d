#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "vwr/ServerRec.h"

namespace vwr {
namespace {

std::vector<uint8_t> thumbHeader(uint32_t w, uint32_t h, size_t extra = 4) {
  std::vector<uint8_t> b = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w),
                            uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h)};
  b.resize(b.size() + extra, 0xAB);
  return b;
}

// A record with every member set.
ServerRec fullRecord() {
  ServerRec r;
  r.ensureUuid();
  r.setField("Host", "server.example");
  r.setField("FriendlyName", "Office");
  r.setField("BrowsedUuid", "00112233-4455-6677-8899-aabbccddeeff");
  r.setField("Labels", "00000000-0000-0000-0000-000000000002,00000000-0000-0000-0000-000000000001");
  r.setField("Identity", "0a0b0c");
  r.setField("ConnTime", "1234");
  const uint8_t pw[] = {1, 2, 3};
  r.setPassword(pw, 3);
  std::vector<uint8_t> t = thumbHeader(2, 3);
  r.setThumbnail(t.data(), int32_t(t.size()));
  setPropInt(r, "OnlineStatus", 2);
  r.props[plat::String("BrowsedName")] = plat::String("browsed");
  r.info.emplace_back(plat::String("cmisc_co_info_name"), plat::String("x"));
  r.flags = 5;
  return r;
}

TEST(ServerRec, MembersTakeTheirFields) {
  ServerRec r = fullRecord();
  EXPECT_STREQ(r.host(), "server.example");
  EXPECT_EQ(r.getField("Host"), nullptr);
  EXPECT_EQ(std::string(r.browsedUuid.toString(true).get()),
            "00112233-4455-6677-8899-aabbccddeeff");
  ASSERT_EQ(r.labels.size(), 2u);
  EXPECT_EQ(r.identity().size(), 3);
  EXPECT_TRUE(r.identity().secure());
  EXPECT_TRUE(r.password().secure());
  EXPECT_TRUE(r.thumbnail().secure());

  FieldMap f;
  r.getFields(f);
  EXPECT_STREQ(f[plat::String("Host")].get(), "server.example");
  EXPECT_STREQ(f[plat::String("Labels")].get(),
               "00000000-0000-0000-0000-000000000001,00000000-0000-0000-0000-000000000002");
  EXPECT_STREQ(f[plat::String("Identity")].get(), "0a0b0c");
  EXPECT_STREQ(f[plat::String("ConnTime")].get(), "1234");
  EXPECT_EQ(f.count(plat::String("Password")), 0u);  // never in the text form
}

TEST(ServerRec, TextFormRoundTripsTheFieldMembers) {
  ServerRec a = fullRecord();
  rdr::MemOutStream out;
  a.write(out);
  ServerRec b;
  rdr::MemInStream in(out.data(), out.length());
  b.read(in);
  EXPECT_STREQ(b.host(), a.host());
  EXPECT_EQ(b.browsedUuid, a.browsedUuid);
  EXPECT_EQ(b.labels, a.labels);
  EXPECT_TRUE(b.identity() == a.identity());
  EXPECT_FALSE(b.equals(a));  // password and thumbnail are kept elsewhere
  b.setPassword(a.password().data(), a.password().size());
  b.setThumbnail(a.thumbnail());
  EXPECT_TRUE(b.equals(a));
}

TEST(ServerRec, CopyAssignmentAndEqualsCoverEveryMember) {
  const ServerRec a = fullRecord();
  ServerRec copy(a);
  EXPECT_TRUE(copy.equals(a));
  ServerRec assigned;
  assigned = a;
  EXPECT_TRUE(assigned.equals(a));
  EXPECT_EQ(assigned.props, a.props);
  EXPECT_EQ(assigned.info, a.info);
  EXPECT_EQ(assigned.flags, 5u);
  SyncablePtr cloned = a.clone();
  EXPECT_TRUE(cloned->equals(a));
  EXPECT_NE(dynamic_cast<ServerRec*>(cloned.get()), nullptr);

  struct Change {
    const char* what;
    void (*apply)(ServerRec&);
  };
  const Change changes[] = {
      {"host", [](ServerRec& r) { r.setHost("other"); }},
      {"host removed", [](ServerRec& r) { r.setHost(nullptr); }},
      {"browsed id", [](ServerRec& r) { r.browsedUuid = plat::Uuid(); }},
      {"labels", [](ServerRec& r) { r.labels.clear(); }},
      {"identity", [](ServerRec& r) { r.setIdentity(nullptr, 0); }},
      {"password", [](ServerRec& r) { r.setPassword(reinterpret_cast<const uint8_t*>("x"), 1); }},
      {"thumbnail", [](ServerRec& r) { r.clearThumbnail(); }},
      {"field", [](ServerRec& r) { r.setField("FriendlyName", "Home"); }},
      {"connection time", [](ServerRec& r) { r.setField("ConnTime", "99"); }},
      {"uuid", [](ServerRec& r) { r.uuid = plat::Uuid(); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    ServerRec b(a);
    c.apply(b);
    EXPECT_FALSE(b.equals(a));
    EXPECT_FALSE(a.equals(b));
  }
}

TEST(ServerRec, ForgettingSensitiveDataEmptiesBothBuffers) {
  ServerRec r = fullRecord();
  r.forgetSensitiveData();
  EXPECT_TRUE(r.password().empty());
  EXPECT_TRUE(r.thumbnail().empty());
  EXPECT_EQ(r.password().data(), nullptr);
  EXPECT_EQ(r.thumbnail().data(), nullptr);
  // Released secure buffers are wiped by plat::MBuf; its own tests show it.
  EXPECT_TRUE(r.password().secure());
}

TEST(ServerRec, ThumbnailHeaderIsChecked) {
  struct Case {
    uint32_t w, h;
    size_t extra;
    enum { kOk, kBadSize, kShort } result;
  };
  const Case cases[] = {
      {1, 1, 0, Case::kOk},
      {1023, 1023, 4, Case::kOk},
      {0, 5, 4, Case::kBadSize},
      {5, 0, 4, Case::kBadSize},
      {1024, 1, 4, Case::kBadSize},
      {1, 1024, 4, Case::kBadSize},
      {0xFFFFFFFF, 1, 4, Case::kBadSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    ServerRec r;
    std::vector<uint8_t> b = thumbHeader(c.w, c.h, c.extra);
    if (c.result == Case::kOk) {
      r.setThumbnail(b.data(), int32_t(b.size()));
      int32_t w = 0, h = 0;
      ASSERT_TRUE(r.thumbnailSize(w, h));
      EXPECT_EQ(w, int32_t(c.w));
      EXPECT_EQ(h, int32_t(c.h));
    } else {
      EXPECT_THROW(r.setThumbnail(b.data(), int32_t(b.size())), plat::Exception);
      EXPECT_FALSE(r.hasThumbnail());
    }
  }
  ServerRec r;
  std::vector<uint8_t> seven = thumbHeader(1, 1, 0);
  EXPECT_THROW(r.setThumbnail(seven.data(), 7), rdr::EndOfStream);
}

TEST(ServerRec, DisplayNameFallsBackToBrowsedNameThenHost) {
  ServerRec r;
  EXPECT_TRUE(r.displayName().isNull());
  r.setField("Host", "h.example");
  EXPECT_STREQ(r.displayName().get(), "h.example");
  r.props[plat::String("BrowsedName")] = plat::String("Browsed");
  EXPECT_STREQ(r.displayName().get(), "Browsed");
  r.setField("FriendlyName", "Friendly");
  EXPECT_STREQ(r.displayName().get(), "Friendly");
  // A name of no characters, or of blanks alone, names nothing: a record
  // saved so (an emptied rename) shows its browsed name or its host.
  for (const char* blank : {"", "  ", "\t"}) {
    r.setField("FriendlyName", blank);
    EXPECT_STREQ(r.displayName().get(), "Browsed") << "[" << blank << "]";
  }
  r.props.erase(plat::String("BrowsedName"));
  EXPECT_STREQ(r.displayName().get(), "h.example");
  r.props[plat::String("BrowsedName")] = plat::String("");
  EXPECT_STREQ(r.displayName().get(), "h.example");
  r.setField("FriendlyName", " a ");
  EXPECT_STREQ(r.displayName().get(), " a ");
}

TEST(ServerRec, PropertiesAndLookups) {
  ServerRec r;
  EXPECT_EQ(getProp(r, "SeenTime"), nullptr);
  setPropInt(r, "SeenTime", -9000000000LL);
  EXPECT_STREQ(getProp(r, "SeenTime"), "-9000000000");
  removeProp(r, "SeenTime");
  EXPECT_EQ(getProp(r, "SeenTime"), nullptr);

  ServerRecs recs;
  for (const char* name : {"Alpha", "Beta", "beta"}) {
    ServerRecPtr p(new ServerRec);
    p->ensureUuid();
    p->setField("FriendlyName", name);
    recs.push_back(p);
  }
  EXPECT_EQ(findRecByUuid(recs, recs[1]->uuid), recs.begin() + 1);
  EXPECT_EQ(findRecByUuid(recs, plat::Uuid()), recs.end());
  EXPECT_EQ(findRecByNameNoCase(recs, "BETA").get(), recs[1].get());  // the first match
  EXPECT_EQ(findRecByNameNoCase(recs, "Gamma").get(), nullptr);
}

TEST(ServerRec, UserNameExpansion) {
  struct Case {
    const char* stored;
    const char* expanded;
  };
  const Case cases[] = {
      {"$USER", "alice"},
      {"dom\\$USER", "dom\\alice"},
      {"$$USER", "$USER"},
      {"a$$b", "a$b"},
      {"$", "$"},
      {"$US", "$US"},
      {"$USER@$USER", "alice@alice"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_STREQ(expandUserName(c.stored, "alice").get(), c.expanded);
  }
  for (const char* text : {"$USER", "a$b", "$$", "plain", "x$"}) {
    SCOPED_TRACE(text);
    EXPECT_STREQ(expandUserName(escapeUserName(text).get(), "alice").get(), text);
  }
  ServerRec r;
  EXPECT_TRUE(r.userName().isNull());
  r.setField("UserName", "$$x");
  EXPECT_STREQ(r.userName().get(), "$x");
}

// Read without a cloud module in the process: a connection method refuses
// the first kind outright, and a host name of the second kind as malformed.
TEST(CloudAddress, CloudFormsAndTheHostNamesOnlyAMistypedOneGives) {
  struct Case {
    const char* address;
    bool cloud;
    const char* host;  // as a direct method reads it, port removed
    bool cloudHost;
  } cases[] = {
      {"[hosted:viewer/s3cret/server-two]", true, "hosted:viewer/s3cret/server-two", true},
      {"[passjoin:123456789]", true, "passjoin:123456789", true},
      {"ABCDEF-GHJKm-npqrst", true, "ABCDEF-GHJKm-npqrst", false},
      {"[ABCDEF-GHJKm-npqrst]", true, "ABCDEF-GHJKm-npqrst", false},
      {"[hosted:viewer/s3cret/server-two]:1", false, "hosted:viewer/s3cret/server-two", true},
      {"[HOSTED:viewer/s3cret/server-two]", false, "HOSTED:viewer/s3cret/server-two", true},
      {"[PassJoin:123]", false, "PassJoin:123", true},
      {"ABCDEF-GHJKm-npqrst:1", false, "ABCDEF-GHJKm-npqrst", false},
      {"ABCDE0-GHJKL-MNPQRS", false, "ABCDE0-GHJKL-MNPQRS", false},
      {"example.com::5901", false, "example.com", false},
      {"[::1]", false, "::1", false},
      {"", false, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isCloudAddress(c.address), c.cloud) << c.address;
    EXPECT_EQ(isCloudHostName(c.host), c.cloudHost) << c.host;
  }
  EXPECT_FALSE(isCloudAddress(nullptr));
  EXPECT_FALSE(isCloudHostName(nullptr));
}

TEST(MaskedAddress, CloudSecretsAndPassjoinCodesAreHidden) {
  struct Case {
    const char* host;
    const char* shown;
  } cases[] = {
      {"[hosted:viewer/s3cret/server-two]", "[hosted:viewer/****/server-two]"},
      {"[hosted:viewer//server-two]", "[hosted:viewer/****/server-two]"},
      {"[hosted:viewer/s3cret]", "[hosted:viewer/****]"},
      {"hosted:viewer/s3cret/p", "hosted:viewer/****/p"},
      {"[passjoin:123456789]", "[passjoin:****]"},
      {"[passjoin:123456789]:1", "[passjoin:****]:1"},
      {"passjoin:123", "passjoin:****"},
      {"[HOSTED:viewer/s3cret/server-two]", "[HOSTED:viewer/****/server-two]"},
      {"[Passjoin:123456789]", "[Passjoin:****]"},
      {"example.com::5901", "example.com::5901"},
      {"ABCDEF-GHJKm-npqrst", "ABCDEF-GHJKm-npqrst"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(maskedAddress(c.host).c_str(), c.shown) << c.host;
  EXPECT_TRUE(maskedAddress(nullptr).isNull());
  ServerRec r;
  r.setHost("[passjoin:123456789]");
  EXPECT_STREQ(r.name().c_str(), "[passjoin:****]");
  EXPECT_STREQ(r.host(), "[passjoin:123456789]") << "the record keeps the address as typed";
}

}  // namespace
}  // namespace vwr
