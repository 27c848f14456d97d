/*
 * Runs the CUPS wrapper twice over: with its library path pointed at a file that does not exist,
 * and with the real library. In the first case each operation tried has to fail with an exception
 * that names the function it could not load. In the second, the wrapper's own fallbacks for
 * building a request and a URI are held against the real library's request and against fixed
 * strings. The test calls libcups directly for these comparisons, so it needs the library
 * installed.
 */
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "print/Cups.h"

namespace {

// The names come in the order of the request, so comparing two results compares order as well.
// Each attribute needs a name: ippGetName gives null for a group separator, and a string cannot be
// made from that.
std::vector<std::string> attributeNames(ipp_t* request) {
  std::vector<std::string> names;
  for (ipp_attribute_t* a = ippFirstAttribute(request); a; a = ippNextAttribute(request))
    names.emplace_back(ippGetName(a));
  return names;
}

// Turns a load failure into "type: message" for comparison. Another kind of exception is not
// caught here and fails the test by itself.
template <typename F>
std::string loadFailure(F f) {
  try {
    f();
  } catch (const plat::DynamicFnLoadFailed& e) {
    return std::string(e.type()) + ": " + e.msg();
  }
  return "<no failure>";
}

TEST(Cups, WithoutTheLibraryEveryOperationFailsToLoad) {
  cups::LibraryOverride missing("/nonexistent/qtm/libcups.so.2");
  EXPECT_FALSE(cups::isAvailable());
  const std::string prefix = "DynamicFnLoadFailed: Function ";
  const std::string suffix = " not found in /nonexistent/qtm/libcups.so.2 library";
  // The name expected is that of the first library function the operation reaches, so changing the
  // order of calls inside an operation changes the text here.
  EXPECT_EQ(loadFailure([] { cups::printFile("Desk", "/tmp/x.pdf", "x", nullptr, false); }),
            prefix + "cupsGetDests" + suffix);
  EXPECT_EQ(loadFailure([] { cups::Dests d; }), prefix + "cupsGetDests" + suffix);
  EXPECT_EQ(loadFailure([] { cups::removePrinter("Desk"); }), prefix + "cupsServer" + suffix);
  EXPECT_EQ(loadFailure([] { cups::Ppd p("Desk"); }), prefix + "cupsGetPPD" + suffix);
  EXPECT_EQ(loadFailure([] { cups::lastError(); }), prefix + "cupsLastError" + suffix);
  // The fallbacks need other functions of the library.
  EXPECT_EQ(loadFailure([] { cups::fallback::ippNewRequest(IPP_OP_PRINT_JOB); }),
            prefix + "cupsLangGet" + suffix);
  // The password callback is marked done even when it could not be set.
  EXPECT_EQ(loadFailure([] { cups::installPasswordCallback(); }),
            prefix + "cupsSetPasswordCB" + suffix);
  EXPECT_EQ(loadFailure([] { cups::installPasswordCallback(); }), "<no failure>");
}

TEST(Cups, TheRealLibraryIsBound) {
  EXPECT_TRUE(cups::isAvailable());
  cups::Options options;
  options.add("media", "A4");
  options.add("fitplot", "true");
  options.add("media", "Letter");
  // Three calls but two options: the second "media" replaces the first one's value.
  ASSERT_EQ(options.count(), 2);
  EXPECT_STREQ(cupsGetOption("media", options.count(), options.get()), "Letter");
}

TEST(Cups, TheOwnRequestMatchesTheLibrarysFirstAttributes) {
  ipp_t* own = cups::fallback::ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
  ipp_t* real = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(ippGetRequestId(own), 1);
  EXPECT_EQ(ippGetOperation(own), IPP_OP_CUPS_ADD_MODIFY_PRINTER);
  EXPECT_EQ(attributeNames(own),
            (std::vector<std::string>{"attributes-charset", "attributes-natural-language"}));
  EXPECT_EQ(attributeNames(own), attributeNames(real));
  for (const char* name : {"attributes-charset", "attributes-natural-language"}) {
    ipp_attribute_t* a = ippFindAttribute(own, name, IPP_TAG_ZERO);
    ipp_attribute_t* b = ippFindAttribute(real, name, IPP_TAG_ZERO);
    ASSERT_TRUE(a && b) << name;
    EXPECT_EQ(ippGetValueTag(a), ippGetValueTag(b)) << name;
    EXPECT_EQ(ippGetGroupTag(a), IPP_TAG_OPERATION) << name;
  }
  // The charset is compared by its text, the language by its tags alone, because its text depends
  // on the locale.
  EXPECT_STREQ(
      ippGetString(ippFindAttribute(own, "attributes-charset", IPP_TAG_CHARSET), 0, nullptr),
      "utf-8");
  ippDelete(own);
  ippDelete(real);
}

TEST(Cups, TheOwnUriAssemblyNeverWritesPastItsBuffer) {
  struct Case {
    const char* scheme;
    const char* host;
    int port;
    const char* resource;
    int size;
    const char* uri;
  } cases[] = {
      {"ipp", "localhost", 0, "/printers/Desk", 1024, "ipp://localhost/printers/Desk"},
      {"ipp", "print.example", 631, "/printers/Desk", 1024,
       "ipp://print.example:631/printers/Desk"},
      {"ipp", "localhost", 0, "/printers/Desk", 12, "ipp://local"},
      {"ipp", "localhost", 631, "/x", 17, "ipp://localhost:"},
      {"ipp", "localhost", 0, "/x", 1, ""},
  };
  for (const Case& c : cases) {
    char buffer[1100];
    std::memset(buffer, 'Z', sizeof buffer);
    // A shortened URI still returns OK, and the user name passed in does not appear in the result.
    EXPECT_EQ(cups::fallback::httpAssembleURI(HTTP_URI_CODING_ALL, buffer, c.size, c.scheme, "user",
                                              c.host, c.port, c.resource),
              HTTP_URI_STATUS_OK);
    EXPECT_STREQ(buffer, c.uri) << c.size;
    // This is the first byte after the space offered. The buffer holds 1100 bytes, so the index is
    // valid even for the size of 1024.
    EXPECT_EQ(buffer[c.size], 'Z') << c.size;
  }
}

}  // namespace
