#include <gtest/gtest.h>

#include <string>

#include "TrickleInStream.h"
#include "plat/Exception.h"
#include "qvexpr/Variables.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

using namespace qvexpr;

Value num(int32_t v) { return Value(new ExpressionNum(v)); }
Value str(const std::string& s) { return Value(new ExpressionStr(plat::String(s.c_str()))); }

std::string written(const VariableMap& map) {
  rdr::MemOutStream out;
  writeVariables(map, out);
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(out.length()));
}

// "name=type:value" for every entry, in order.
std::string describe(const VariableMap& map) {
  std::string s;
  for (const auto& [name, value] : map) {
    s += std::string(name.c_str()) + "=";
    switch (value->typeCode()) {
      case kTypeBool:
        s += value->asBool() ? "true" : "false";
        break;
      case kTypeNum:
        s += std::to_string(value->asInt());
        break;
      default:
        s += "'" + std::string(static_cast<const ExpressionStr&>(*value).text()) + "'";
        break;
    }
    s += ";";
  }
  return s;
}

VariableMap readAll(const std::string& bytes, int32_t maxCount = 100) {
  rdr::MemInStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  VariableReader reader;
  readVariables(reader, in, maxCount);
  EXPECT_EQ(reader.remaining, -1);
  return std::move(reader.map);
}

std::string readError(const std::string& bytes, int32_t maxCount = 100) {
  try {
    readAll(bytes, maxCount);
  } catch (const plat::Exception& e) {
    return e.msg();
  }
  return "";
}

TEST(Variables, WireFormOfAMap) {
  VariableMap map{{plat::String("name"), str("abc")},
                  {plat::String("n"), num(5)},
                  {plat::String("agree"), trueValue()}};
  std::string expected = std::string("\x00\x03", 2) +
                         "\x05"
                         "agree"
                         "\x01\x01" +
                         "\x01n\x02" + std::string("\x00\x00\x00\x05", 4) + "\x04name\x03" +
                         std::string("\x00\x03", 2) + "abc" + std::string(29, '\0');
  EXPECT_EQ(written(map), expected);
  EXPECT_EQ(describe(readAll(expected)), "agree=true;n=5;name='abc';");
}

TEST(Variables, StringsFillWholeBlocks) {
  struct Case {
    size_t length;
    size_t wireText;  // bytes after the length: text and fill
  } cases[] = {{0, 32}, {1, 32}, {31, 32}, {32, 32}, {33, 64}, {4096, 4096}, {4097, 4096}};
  for (const Case& c : cases) {
    VariableMap map{{plat::String("s"), str(std::string(c.length, 'x'))}};
    std::string bytes = written(map);
    size_t sent = c.length > 4096 ? 4096 : c.length;
    ASSERT_EQ(bytes.size(), 2 + 2 + 1 + 2 + c.wireText) << c.length;
    EXPECT_EQ(bytes.substr(7, sent), std::string(sent, 'x'));
    EXPECT_EQ(bytes.substr(7 + sent), std::string(c.wireText - sent, '\0'));
    VariableMap back = readAll(bytes);
    EXPECT_EQ(back.begin()->second->asInt(), static_cast<int32_t>(sent)) << c.length;
  }
}

TEST(Variables, ReadingRepairsAndRefuses) {
  // Any non-zero byte is true; invalid UTF-8 in a string is repaired.
  std::string bytes = std::string("\x00\x02", 2) +
                      "\x01"
                      "b\x01\x07" +
                      "\x01s\x03" + std::string("\x00\x02", 2) +
                      "\xFF"
                      "a" +
                      std::string(30, '\0');
  EXPECT_EQ(describe(readAll(bytes)),
            "b=true;s='\xEF\xBF\xBD"
            "a';");
  EXPECT_TRUE(readAll(std::string("\x00\x00", 2)).empty());

  struct Case {
    std::string bytes;
    int32_t max;
    const char* msg;
  } cases[] = {
      {std::string("\x00\x03", 2), 2, "Protocol error: too many responses"},
      {std::string("\x00\x01", 2) + "\x02"
                                    "1a\x01\x01",
       9, "Protocol error: invalid id"},
      {std::string("\x00\x01", 2) + std::string("\x00\x01\x01", 3), 9,
       "Protocol error: invalid id"},
      {std::string("\x00\x01", 2) + "\x01"
                                    "a\x04\x01",
       9, "Protocol error: unexpected Expression response code 4"},
      {std::string("\x00\x02", 2) +
           "\x01"
           "a\x01\x01" +
           std::string("\x01"
                       "a\x01\x00",
                       4),
       9, "Protocol error: duplicate id 'a'"},
      {std::string("\x00\x01", 2) + "\x01"
                                    "a\x03\x10\x01",
       9, "String exceeds maximum length"},
      {std::string("\x00\x01", 2) + std::string("\x01"
                                                "a\x02\x00",
                                                4),
       9, "End of in-memory input stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(readError(c.bytes, c.max), c.msg) << c.msg;
}

TEST(Variables, EntriesReadBeforeAFailureStay) {
  std::string bytes = std::string("\x00\x03", 2) +
                      "\x01"
                      "a\x01\x01" +
                      "\x01"
                      "b\x09";
  rdr::MemInStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  VariableReader reader;
  EXPECT_THROW(readVariables(reader, in, 9), plat::ProtocolError);
  EXPECT_EQ(describe(reader.map), "a=true;");
  EXPECT_EQ(reader.remaining, 2);
}

TEST(Variables, ATrickleOfBytesGivesTheSameMap) {
  VariableMap map{{plat::String("agree"), falseValue()},
                  {plat::String("code"), num(-123456)},
                  {plat::String("empty"), str("")},
                  {plat::String("pin"), str("caf\xC3\xA9 1234")},
                  {plat::String("zz"), str(std::string(70, 'z'))}};
  std::string bytes = written(map);
  for (bool throwBlock : {false, true}) {
    rdr::TrickleOptions opt;
    opt.chunk = 1;
    opt.blockBeforeRefill = true;
    opt.throwBlock = throwBlock;
    rdr::TrickleInStream in(bytes, opt);
    VariableReader reader;
    int calls = 0;
    for (;;) {
      ++calls;
      try {
        readVariables(reader, in, 10);
        break;
      } catch (const rdr::BlockException&) {
        ASSERT_LT(calls, 10000);
      }
    }
    EXPECT_EQ(reader.remaining, -1);
    EXPECT_GT(calls, 5);
    EXPECT_EQ(describe(reader.map), describe(map));
    EXPECT_EQ(in.remaining(), 0u);
  }
}

TEST(Variables, ARegexValueCannotBeSent) {
  VariableMap map{{plat::String("r"), Value(new ExpressionRegex(plat::String("/a/")))}};
  rdr::MemOutStream out;
  EXPECT_DEATH(writeVariables(map, out), "cannot be sent");
}

}  // namespace
