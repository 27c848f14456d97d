#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "BenchRatio.h"
#include "xml/Parser.h"

#if QTM_HAVE_EXPAT
#include <expat.h>
#endif

namespace {

// A configuration document of 500 parameters, each with attributes, a
// description holding escaped characters, a value and a comment.
const std::string& configuration() {
  static const std::string text = [] {
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config version=\"3\">\n";
    for (int i = 0; i < 500; ++i) {
      std::string n = std::to_string(i);
      s += "\t<param name=\"Param" + n + "\" type=\"" + (i % 3 ? "int" : "string") +
           "\" priority=\"" + std::to_string(i % 31) + "\">\n";
      s += "\t\t<!-- generated entry " + n + " -->\n";
      s += "\t\t<desc>Controls the behaviour &amp; limits of feature " + n +
           " (&lt;default&gt; applies when unset; caf\xC3\xA9 &#233;)</desc>\n";
      s += "\t\t<value>" + std::to_string(i * 7919 % 100000) + "</value>\n";
      s += "\t\t<default>" + std::to_string(i) + "</default>\n";
      s += "\t</param>\n";
    }
    s += "</config>\n";
    return s;
  }();
  return text;
}

void BM_XmlParse(benchmark::State& state) {
  const std::string& text = configuration();
  for (auto _ : state) {
    xml::ParseResult r;
    xml::Node n = xml::parseText(text.c_str(), "config", &r);
    if (r.code != 0) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(n.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_XmlParse);

#if QTM_HAVE_EXPAT
// expat builds no tree; the handlers count what a tree builder would see.
struct Counts {
  int64_t elements = 0;
  int64_t attributes = 0;
  int64_t textBytes = 0;
};

void XMLCALL onStart(void* data, const XML_Char*, const XML_Char** atts) {
  auto* c = static_cast<Counts*>(data);
  ++c->elements;
  for (; *atts; atts += 2) ++c->attributes;
}
void XMLCALL onEnd(void*, const XML_Char*) {}
void XMLCALL onText(void* data, const XML_Char*, int len) {
  static_cast<Counts*>(data)->textBytes += len;
}

void BM_ExpatParse(benchmark::State& state) {
  const std::string& text = configuration();
  for (auto _ : state) {
    Counts counts;
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, &counts);
    XML_SetElementHandler(p, onStart, onEnd);
    XML_SetCharacterDataHandler(p, onText);
    if (XML_Parse(p, text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_OK)
      state.SkipWithError("expat failed");
    XML_ParserFree(p);
    benchmark::DoNotOptimize(counts.elements);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ExpatParse);
QTM_BENCH_RATIO("BM_XmlParse", "BM_ExpatParse");
#endif

}  // namespace
