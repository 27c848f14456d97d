/*
 * Checks how JSON is parsed, edited and written, mostly by comparing whole texts. The small
 * helpers carry the tests: one parses a text, one turns a failed parse into its message, and one
 * writes a value back, so that parsing and writing can be chained and compared. Error cases
 * compare the exact message, so a changed wording or line count fails here. Later tests build
 * trees by hand, mix them with parsed ones and drop the owners in a chosen order, to show that
 * values stay usable after the tree they came from is gone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "plat/Json.h"
#include "plat/SortSpec.h"
#include "plat/Utf8.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/TextWriter.h"

namespace {

using plat::JsonPtr;

// The reader is a local and the text is often a temporary, so both may be gone when a test looks
// at the result. The tree must therefore stand without them. A null contentType leaves the type
// unstated, which is not the same as an empty one: ContentTypes expects "" to be refused.
JsonPtr parse(const std::string& text, const char* contentType = nullptr) {
  plat::JsonReader reader(text.data(), static_cast<int32_t>(text.size()));
  return plat::JsonValue::parse(reader, contentType);
}

// The error text of a failed parse, or "" when it parsed.
std::string parseError(const std::string& text) {
  // Only JsonException is turned into text. Another exception passes through and fails the calling
  // test.
  try {
    parse(text);
    return "";
  } catch (plat::JsonException& e) {
    // Parse errors carry the type "JsonException", while the failed conversion in TypedAccess
    // carries "Json".
    EXPECT_STREQ(e.type(), "JsonException");
    return e.msg();
  }
}

// The text is copied into the std::string before the temporary from toString is destroyed.
std::string write(const plat::JsonValue& v) { return plat::JsonValue::toString(v).c_str(); }
std::string roundTrip(const std::string& text) { return write(*parse(text)); }

// nested(2, "1") gives "[[1]]", and an empty inner text gives an empty innermost array.
std::string nested(int depth, const char* inner) {
  return std::string(static_cast<size_t>(depth), '[') + inner +
         std::string(static_cast<size_t>(depth), ']');
}

TEST(Json, ParseErrorsNameTheLine) {
  // A value inside the innermost array counts as a level of its own. Thus 33 empty nested arrays
  // parse, while 33 arrays around a number fail just as 34 empty ones do.
  struct Case {
    // A std::string holds its length, so the case with a zero byte keeps all 5 bytes. A char
    // pointer would end at the zero.
    std::string text;
    // The wording depends on where parsing stops. "nul" runs out of input and is truncated, while
    // "nulL" meets a wrong byte and is a bad value. In "01" the number ends after the 0, so the 1
    // is a trailing byte at the top level but a bad array inside brackets.
    const char* error;  // "" when it parses
  } cases[] = {
      {" 42 \n", ""},
      {"42 x", "Trailing bytes after JSON at line 0"},
      {"", "Truncated JSON at line 0"},
      {" \n\t\r ", "Truncated JSON at line 1"},
      {"[1,2\n\n", "Truncated JSON at line 2"},
      {"-9223372036854775808", ""},
      {"9223372036854775807", ""},
      {"9223372036854775808", "Unsupported number at line 0"},
      {"-9223372036854775809", "Unsupported number at line 0"},
      {"99999999999999999999", "Unsupported number at line 0"},
      {"1.5", "Unsupported number at line 0"},
      {"1e3", "Unsupported number at line 0"},
      {"0.0", "Unsupported number at line 0"},
      {"0E1", "Unsupported number at line 0"},
      {"-0", "Bad value at line 0"},
      {"-a", "Bad value at line 0"},
      {"-", "Truncated JSON at line 0"},
      {"+1", "Bad value at line 0"},
      {"01", "Trailing bytes after JSON at line 0"},
      {"[01]", "Bad array at line 0"},
      {"[1 2]", "Bad array at line 0"},
      {nested(33, ""), ""},
      {nested(34, ""), "Unsupported nesting at line 0"},
      {nested(33, "1"), "Unsupported nesting at line 0"},
      {"{\"a\":1,\"a\":2}", "Unsupported object at line 0"},
      {"{\"a\":1,}", "Bad string at line 0"},
      {"[1,]", "Bad value at line 0"},
      {"{\"a\" 1}", "Bad object at line 0"},
      {"{\"a\":1 \"b\":2}", "Bad object at line 0"},
      {"{a:1}", "Bad string at line 0"},
      {"\"\\uDC00\"", "Illegal low surrogate at line 0"},
      {"\"\\uD800\"", "Unterminated surrogate pair at line 0"},
      {"\"\\uD800\\u0041\"", "Unterminated surrogate pair at line 0"},
      {"\"\\uD800x\"", "Unterminated surrogate pair at line 0"},
      {"\"\\u0000\"", "Unsupported string at line 0"},
      {std::string("\"a\0b\"", 5), "Unsupported string at line 0"},
      {"\"\\uFFFE\"", "Bad string at line 0"},
      {"\"\\uFDD0\"", "Bad string at line 0"},
      {"\"\xEF\xBF\xBF\"", "Bad string at line 0"},
      {"\"\xC3(\"", "Bad string at line 0"},
      {"\"\xC0\x80\"", "Bad string at line 0"},
      {"\"\\u12G4\"", "Bad string hex escape at line 0"},
      {"\"\\x\"", "Bad string at line 0"},
      {"\"a\tb\"", "Bad string at line 0"},
      {"\"abc", "Truncated JSON at line 0"},
      {"true x", "Trailing bytes after JSON at line 0"},
      {"truex", "Trailing bytes after JSON at line 0"},
      {"[tru]", "Bad value at line 0"},
      {"nul", "Truncated JSON at line 0"},
      {"nulL", "Bad value at line 0"},
      {"x", "Bad value at line 0"},
      {"\f1", "Bad value at line 0"},
      {"[\n1,\n\"\\q\"]", "Bad string at line 2"},
  };
  // The text is added to the message because the loop gives no other hint of which case failed.
  for (const Case& c : cases) EXPECT_EQ(parseError(c.text), c.error) << c.text;
}

TEST(Json, StringBytesAtEveryOffsetOfTheScan) {
  // Long strings are scanned in blocks; each special byte must be found
  // wherever it lies in a block.
  for (size_t at = 0; at < 40; ++at) {
    std::string pad(at, 'a');
    // The tail has 37 bytes at offset 0, 1 at offset 36 and 37 again at offset 37. It is never
    // empty, so the special byte is always followed by plain ones, and the distance to the closing
    // quote changes too.
    std::string tail(37 - at % 37, 'z');
    // 0xC3 opens a two-byte sequence, and '(' cannot continue it.
    EXPECT_EQ(parseError("\"" + pad + "\xC3(" + tail + "\""), "Bad string at line 0") << at;
    // 0xFF occurs nowhere in UTF-8.
    EXPECT_EQ(parseError("\"" + pad + "\xFF" + tail + "\""), "Bad string at line 0") << at;
    // 0x1F is the last control character that JSON forbids unescaped, so it tests the edge of that
    // range.
    EXPECT_EQ(parseError("\"" + pad + "\x1F" + tail + "\""), "Bad string at line 0") << at;
    // The zero byte is made with a count, since a "\0" literal would be added as an empty string.
    EXPECT_EQ(parseError("\"" + pad + std::string(1, '\0') + tail + "\""),
              "Unsupported string at line 0")
        << at;
    // The two characters of the escape become one byte, hence the 1 in the expected length.
    JsonPtr esc = parse("\"" + pad + "\\n" + tail + "\"");
    EXPECT_EQ(esc->asString().length(), at + 1 + tail.size()) << at;
    // Length counts bytes, not characters: the single character é adds 2.
    JsonPtr utf = parse("\"" + pad + "\xC3\xA9" + tail + "\"");
    EXPECT_EQ(utf->asString().length(), at + 2 + tail.size()) << at;
    // Here the closing quote itself is the special byte, and at offset 0 the string is empty.
    JsonPtr end = parse("\"" + pad + "\"");
    EXPECT_EQ(end->asString().length(), at) << at;
  }
}

TEST(Json, ValuesAndWriting) {
  EXPECT_EQ(parse(" 42 \n")->asNumber().value(), 42);
  // The lowest value has no positive counterpart in 64 bits, so a parser that read the digits
  // first and negated afterwards would overflow.
  EXPECT_EQ(parse("-9223372036854775808")->asNumber().value(), INT64_MIN);
  EXPECT_EQ(parse("0")->asNumber().value(), 0);
  EXPECT_TRUE(parse("true")->asBool().value());
  EXPECT_FALSE(parse("false")->asBool().value());
  // There is no value to compare. The check is that asNull does not throw.
  parse("null")->asNull();

  // Members and elements get a line each, indented by two spaces per level, with no space after
  // the colon. Empty containers stay on one line, even when the input had a space inside.
  EXPECT_EQ(roundTrip("{\"a\":1,\"b\":[true,null]}"),
            "{\n  \"a\":1,\n  \"b\":[\n    true,\n    null\n  ]\n}");
  EXPECT_EQ(roundTrip("{ }"), "{}");
  EXPECT_EQ(roundTrip("[ ]"), "[]");
  // 33 nested arrays, each inner one on its own indented line.
  std::string deep = "[";
  // Levels 1 to 32 are indented by 2 to 64 spaces. With the first bracket that makes 33 openings.
  for (int i = 1; i < 33; ++i) deep += "\n" + std::string(static_cast<size_t>(2 * i), ' ') + "[";
  // The innermost array is empty, so it closes on the line it opened on. The other 32 brackets
  // then close from 62 spaces down to none.
  deep += "]";
  for (int i = 31; i >= 0; --i) deep += "\n" + std::string(static_cast<size_t>(2 * i), ' ') + "]";
  EXPECT_EQ(roundTrip(nested(33, "")), deep);
  // Writing does not restore the input's escapes: "\/" comes back as a plain slash, and "\b" and
  // "\f" come back as four-digit escapes with capital hex digits. Quote, backslash, "\n", "\r" and
  // "\t" keep their short forms.
  EXPECT_EQ(roundTrip("\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\""),
            "\"a\\\"b\\\\c/d\\u0008\\u000C\\n\\r\\t\"");
  // 0x7F is written as an escape although JSON allows it raw, while é and the euro sign are
  // written as plain UTF-8.
  EXPECT_EQ(roundTrip("\"\\u007F\\u001f\\u00e9\\u20AC\""),
            "\"\\u007F\\u001F\xC3\xA9\xE2\x82\xAC\"");
  // The pair is joined into one four-byte character in memory and split again when written. For
  // U+1F600, less 0x10000 leaves 0xF600: the upper bits 0x3D give D83D and the lower ten bits
  // 0x200 give DE00.
  JsonPtr pair = parse("\"\\ud83d\\ude00\"");
  EXPECT_STREQ(pair->asString().get(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(write(*pair), "\"\\uD83D\\uDE00\"");
  // U+10FFFD is the last code point that is not a noncharacter, so both halves lie near the top of
  // their ranges.
  EXPECT_EQ(roundTrip("\"\xF4\x8F\xBF\xBD\""), "\"\\uDBFF\\uDFFD\"");
}

TEST(Json, WritingInvalidUtf8Throws) {
  // A cut string would pass for a complete one; the writer refuses it instead.
  plat::JsonObject o;
  // Storing the bad bytes succeeds. They are looked at only when the object is written.
  o.setString("name", "ok\xC3(rest");
  EXPECT_THROW(write(o), plat::BadUtf8);
  // The first two bytes of a three-byte sequence end the string, so the writer must notice a
  // character that is cut off by the end.
  plat::JsonString s("trail\xE2\x82");
  EXPECT_THROW(write(s), plat::BadUtf8);
  plat::JsonObject badName;
  // Member names are checked as well as values.
  badName.setNumber("\xFF", 1);
  EXPECT_THROW(write(badName), plat::BadUtf8);
  // formatText puts the parse error into its result instead of throwing, so an empty buffer still
  // yields a printable text.
  plat::MBuf bytes;
  EXPECT_STREQ(plat::JsonValue::formatText(bytes, nullptr).c_str(),
               "<not JSON-encoded data: Truncated JSON at line 0>");
}

// The buffer is read as a C string after each step, so every write must leave a zero byte behind
// its text. The next write must then overwrite that zero, or the last comparison would end at
// "x=-5".
TEST(Json, WriteKeepsTheTextWritersTerminator) {
  rdr::MemOutStream out;
  rdr::TextWriter w(out);
  w.append("x=");
  plat::JsonNumber(-5).write(w, 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(out.data()), "x=-5");
  plat::JsonBool(true).write(w, 0);
  plat::JsonNull().write(w, 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(out.data()), "x=-5truenull");
}

TEST(Json, ContentTypes) {
  const char* accepted[] = {"application/json", "Application/JSON",
                            "application/json; charset=UTF-8",
                            " application/json\t;\r\ncharset=utf-8 "};
  // Case does not matter, blanks and line breaks may surround the parts, and the one charset named
  // is UTF-8.
  for (const char* ct : accepted) EXPECT_NO_THROW(parse("1", ct)) << ct;
  const char* refused[] = {"application/json;", "text/json", "application/json; charset=latin1",
                           "application/jsonx", ""};
  // The message quotes the refused type as it was given, so the empty one reads "Unknown
  // Content-Type ''".
  for (const char* ct : refused) {
    try {
      parse("1", ct);
      ADD_FAILURE() << ct;
    } catch (plat::JsonException& e) {
      EXPECT_EQ(std::string(e.msg()), std::string("Unknown Content-Type '") + ct + "'");
    }
  }
  plat::MBuf body;
  // The body is exactly one byte with no terminator, so the length has to be respected.
  body.assign(1, reinterpret_cast<const uint8_t*>("1"));
  EXPECT_STREQ(plat::JsonValue::formatText(body, "text/html").c_str(),
               "<not JSON-encoded data: Unknown Content-Type 'text/html'>");
  EXPECT_STREQ(plat::JsonValue::formatText(body, "application/json").c_str(), "1");
}

TEST(Json, TypedAccess) {
  JsonPtr v = parse("{\"n\":5000000000,\"s\":\"abc\",\"a\":[\"x\",\"y\",\"x\"],\"m\":-5000000000}");
  plat::JsonObject& o = v->asObject();
  // 5000000000 does not fit in 32 bits, so getInt returns the nearest limit instead of dropping
  // the upper bits. The range form of get returns the full value.
  EXPECT_EQ(o.get("n")->asNumber().getInt(), INT32_MAX);
  EXPECT_EQ(o.get("m")->asNumber().getInt(), INT32_MIN);
  EXPECT_EQ(o.get("n")->asNumber().get(0, INT64_MAX), 5000000000);
  try {
    plat::JsonNumber(11).get(0, 10);
    ADD_FAILURE();
  } catch (plat::JsonException& e) {
    EXPECT_STREQ(e.msg(), "Unexpected value: 11 out of range [0,10]");
  }
  try {
    o.get("s")->asNumber();
    ADD_FAILURE();
  } catch (plat::JsonException& e) {
    EXPECT_STREQ(e.msg(), "Unexpected JSON type");
    EXPECT_STREQ(e.type(), "Json");
  }
  try {
    // A missing name makes get throw, while find gives null and findMember gives the end of the
    // members.
    o.get("missing");
    ADD_FAILURE();
  } catch (plat::JsonException& e) {
    EXPECT_STREQ(e.msg(), "JSON object property 'missing' not found");
  }
  EXPECT_EQ(o.find("missing").get(), nullptr);
  EXPECT_EQ(o.findMember("missing"), o.members().end());
  // Members keep the order of the text, n, s, a, m, which puts "a" at index 2.
  EXPECT_EQ(o.findMember("a") - o.members().begin(), 2);
  // findArray returns null for a member of another type, where getArray below throws.
  EXPECT_EQ(o.findArray("s"), nullptr);
  EXPECT_EQ(o.findArray("a")->size(), 3);

  // The limit itself is allowed: "abc" has length 3.
  o.get("s")->asString().checkLength(3);
  try {
    o.get("s")->asString().checkLength(2);
    // The narrower handler stands first, so that a JsonException is reported as a failure and does
    // not reach the checks of the plain Exception.
    ADD_FAILURE();
  } catch (plat::JsonException&) {
    ADD_FAILURE() << "a plain Exception is expected";
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Unexpected value: string too long");
    EXPECT_STREQ(e.type(), "");
  }

  plat::SharedPtr<plat::JsonArray> a = o.getArray("a");
  // "x" occurs twice, so the list has 3 entries and the set 2.
  EXPECT_EQ(a->toStrings().size(), 3u);
  EXPECT_EQ(a->toStringSet().size(), 2u);
  try {
    a->get(-1);
    ADD_FAILURE();
  } catch (plat::JsonException& e) {
    EXPECT_STREQ(e.msg(), "JSON array index -1 not found");
  }
  EXPECT_THROW(a->get(3), plat::JsonException);
  EXPECT_THROW(o.getArray("s"), plat::JsonException);
  plat::JsonArray mixed;
  mixed.add(std::make_unique<plat::JsonNumber>(1));
  EXPECT_THROW(mixed.toStrings(), plat::JsonException);
}

TEST(Json, SharedPointersOutliveTheirTree) {
  plat::SharedPtr<plat::JsonArray> arr;
  plat::SharedPtr<plat::JsonObject> obj;
  {
    // The tree's own pointer ends with this block. After it, only arr and obj hold on to their
    // parts.
    JsonPtr v = parse("{\"list\":[1,2],\"inner\":{\"k\":\"v\"}}");
    arr = v->asObject().getArray("list");
    obj = plat::JsonValue::objectPtr(v->asObject().get("inner"));
    EXPECT_THROW(plat::JsonValue::objectPtr(v->asObject().get("list")), plat::JsonException);
    EXPECT_THROW(plat::JsonValue::arrayPtr(v), plat::JsonException);
  }
  EXPECT_EQ(arr->get(1)->asNumber().value(), 2);
  EXPECT_STREQ(obj->get("k")->asString().get(), "v");
}

TEST(Json, ObjectEditing) {
  plat::JsonObject o;
  o.setNumber("a", 1);
  o.setString("b", "x");
  o.setNumber("c", 3);
  // Setting an existing name replaces the value in its place, even with another type, so "a"
  // remains first.
  o.setString("a", "replaced");
  EXPECT_EQ(write(o), "{\n  \"a\":\"replaced\",\n  \"b\":\"x\",\n  \"c\":3\n}");
  // Removing a name that is not there changes nothing.
  o.remove("missing");
  EXPECT_EQ(o.size(), 3);
  o.remove("b");
  EXPECT_EQ(write(o), "{\n  \"a\":\"replaced\",\n  \"c\":3\n}");

  plat::JsonArray a;
  a.addStrings({plat::String("b"), plat::String("a")});
  // Elements come from the set in sorted order, so y is added before z although z was named first.
  a.addStringSet(plat::StringSet{plat::String("z"), plat::String("y")});
  EXPECT_EQ(write(a), "[\n  \"b\",\n  \"a\",\n  \"y\",\n  \"z\"\n]");
  JsonPtr c = plat::JsonValue::copy(a);
  // The copy must be an object of its own, and the cast gives both pointers the same type for the
  // comparison.
  EXPECT_NE(c.get(), static_cast<plat::JsonValue*>(&a));
  EXPECT_EQ(write(*c), write(a));
}

// Values move between parsed documents and trees made by hand; the
// sanitizer build shows any value freed too early or never.
TEST(Json, ValuesMoveBetweenDocumentsAndBuiltTrees) {
  JsonPtr a = parse("{\"keep\":{\"x\":[1,2]},\"drop\":\"gone\"}");
  JsonPtr b = parse("[\"b0\",{\"y\":true}]");
  plat::SharedPtr<plat::JsonObject> built(new plat::JsonObject);

  // A parsed document takes values of another document and of the heap.
  a->asObject().set("fromB", b->asArray().get(1));
  a->asObject().set("drop", JsonPtr(new plat::JsonNumber(7)));
  a->asObject().setString("added", "new text");
  a->asObject().get("keep")->asObject().findArray("x")->add(std::make_unique<plat::JsonNull>());
  // All of document b becomes the fourth element of "x", behind 1, 2 and null.
  a->asObject().get("keep")->asObject().findArray("x")->add(b);
  // A document's own value added again inside it.
  a->asObject().findArray("missing");
  a->asObject().set("again", a->asObject().get("keep"));
  // A tree made by hand holds values of both documents.
  built->set("a", a->asObject().get("keep"));
  built->set("b", b);
  auto list = std::make_unique<plat::JsonArray>();
  list->add(b->asArray().get(0));
  // release gives up the unique_ptr's ownership, so that the list has one owner when the JsonPtr
  // takes it.
  built->set("list", JsonPtr(list.release()));

  // The text is taken while b is still held and compared after b is dropped, so a must not depend
  // on b's pointer.
  std::string aText = write(*a);
  b.reset();
  EXPECT_EQ(write(*a), aText);
  // From here on, built alone keeps the values taken from both documents.
  a.reset();
  EXPECT_EQ(write(*built),
            "{\n  \"a\":{\n    \"x\":[\n      1,\n      2,\n      null,\n      [\n"
            "        \"b0\",\n        {\n          \"y\":true\n        }\n      ]\n"
            "    ]\n  },\n  \"b\":[\n    \"b0\",\n    {\n      \"y\":true\n    }\n"
            "  ],\n  \"list\":[\n    \"b0\"\n  ]\n}");

  // Replacing and removing members lets go of what they held.
  built->set("b", JsonPtr(new plat::JsonBool(false)));
  built->remove("a");
  built->remove("list");
  EXPECT_EQ(write(*built), "{\n  \"b\":false\n}");
}

TEST(Json, EditedDocumentKeepsItsOrder) {
  JsonPtr v = parse("{\"a\":1,\"b\":2}");
  plat::JsonObject& o = v->asObject();
  // Forty members join the two parsed ones. Removing "a" leaves 41 and moves "b" to the front.
  for (int i = 0; i < 40; ++i) o.setNumber(("n" + std::to_string(i)).c_str(), i);
  o.remove("a");
  o.setString("b", "two");
  EXPECT_EQ(o.size(), 41);
  EXPECT_STREQ(o.members()[0].name.c_str(), "b");
  EXPECT_EQ(o.get("n39")->asNumber().value(), 39);
  JsonPtr again = parse(write(o));
  EXPECT_EQ(write(*again), write(o));
}

// A failed parse frees what it had built (the sanitizer build checks).
TEST(Json, FailedParseFreesItsDocument) {
  // The error comes late, when nested arrays and objects already exist. The next text ends before
  // its array is closed.
  EXPECT_NE(parseError("{\"a\":[1,2,{\"b\":\"c\"}],\"d\":tru}"), "");
  EXPECT_NE(parseError("[\"x\",\"y\""), "");
}

TEST(Json, TimesAndBytes) {
  JsonPtr v = parse("[\"2024-01-02T03:04:05Z\",\"aGVsbG8=\",\"not a time\",\"**\",5]");
  plat::JsonArray& a = v->asArray();
  EXPECT_GT(a.get(0)->getTime(), 0);
  // The bytes have no terminator to rely on, so the text is built from data and size.
  plat::MBuf b = a.get(1)->getBytes();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), static_cast<size_t>(b.size())),
            "hello");
  // Unreadable text and a value of the wrong type end in the same exception type.
  EXPECT_THROW(a.get(2)->getTime(), plat::JsonException);
  EXPECT_THROW(a.get(3)->getBytes(), plat::JsonException);
  EXPECT_THROW(a.get(4)->getTime(), plat::JsonException);
}

// A reader on an outside stream accepts bytes behind the value, unlike the one over a plain
// buffer, which reports them as trailing. It must not read ahead either: {"a":1} has 7 bytes, so
// the stream stands at 7, on the space.
TEST(Json, OutsideStreamKeepsTheRest) {
  std::string text = "{\"a\":1} trailing";
  rdr::MemInStream in(text.data(), static_cast<int32_t>(text.size()));
  plat::JsonReader reader(in);
  JsonPtr v = plat::JsonValue::parse(reader);
  EXPECT_EQ(v->asObject().get("a")->asNumber().value(), 1);
  EXPECT_EQ(in.pos(), 7);
}

TEST(Json, LargeObjectsFindDuplicates) {
  // The text ends with a comma, so each use below can append its own last member.
  std::string text = "{";
  for (int i = 0; i < 1000; ++i)
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  std::string ok = text + "\"last\":0}";
  EXPECT_EQ(parse(ok)->asObject().size(), 1001);
  // The repeated name lies 500 members back, so comparing with near neighbours would not find it.
  EXPECT_EQ(parseError(text + "\"k500\":0}"), "Unsupported object at line 0");
}

TEST(Json, SortSpec) {
  hostedremoteaccess::SortSpec s;
  // A fresh spec is written with its default field and ascending order. Order 1 gives "DESC".
  EXPECT_EQ(write(*s.toJson()), "{\n  \"field\":\"serverName\",\n  \"order\":\"ASC\"\n}");
  s.field = plat::String("lastSeen");
  s.order = 1;
  EXPECT_EQ(write(*s.toJson()), "{\n  \"field\":\"lastSeen\",\n  \"order\":\"DESC\"\n}");
}

}  // namespace
