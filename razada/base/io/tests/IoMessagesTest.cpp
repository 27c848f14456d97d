#include "io/IoMessages.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::vector<std::tuple<std::string, std::string, std::string>> added;

void record(const char* lang, const char* id, const char* text) { added.emplace_back(lang, id, text); }

TEST(IoMessages, RegistersOnceInLanguageOrder) {
  size_t count = 0;
  const io::IoMessage* msgs = io::ioMessages(&count);
  EXPECT_EQ(count, 22u);
  io::setMessageAdder(&record);
  io::registerMessages();
  io::registerMessages();
  ASSERT_EQ(added.size(), count * 5);
  EXPECT_EQ(std::get<0>(added.front()), "de");
  EXPECT_EQ(std::get<1>(added.front()), msgs[0].id);
  EXPECT_EQ(std::get<0>(added[count]), "es");
  EXPECT_EQ(std::get<0>(added[3 * count]), "en");
  EXPECT_EQ(std::get<0>(added.back()), "pt");
  std::map<std::pair<std::string, std::string>, std::string> byLang;
  for (auto& [l, id, t] : added) byLang[{l, id}] = t;
  EXPECT_EQ((byLang[{"de", "io_tcp_connection_type"}]), "Direct TCP");
  EXPECT_EQ((byLang[{"de", "io_udp_connection_type"}]), "Direct UDP");
  EXPECT_EQ((byLang[{"fr", "io_error_proxy_general"}]), "Connexion impossible via %1$S : %2$S");
  io::setMessageAdder(nullptr);
}

TEST(IoMessages, EnglishWhileNothingIsTranslated) {
  EXPECT_STREQ(io::ioText("io_error_tcp_connreset"), "The connection was closed remotely");
  EXPECT_STREQ(io::ioText("no_such_id"), "no_such_id");
}

}  // namespace
