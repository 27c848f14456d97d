#include "XmlConfig/XmlConfig.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/StrUtil.h"
#include "plat/Utf8.h"
#include "rdr/MemOutStream.h"
#include "xml/Common.h"
#include "xml/Node.h"
#include "xml/Parser.h"
#include "xml/Writer.h"

namespace plat {

const char* XmlParamFilter::addedFlags(const char*) { return nullptr; }

XmlParamFilter::~XmlParamFilter() = default;

XmlConfigWriter::XmlConfigWriter(rdr::OutStream& out, bool writeLocDesc)
    : out_(out), writeLocDesc_(writeLocDesc) {
  out_.append("<?xml version=\"1.0\"?>\n<config>\n");
}

XmlConfigWriter::~XmlConfigWriter() { out_.append("</config>\n"); }

void XmlConfigWriter::write(const Configuration& configuration, bool includeExpert,
                            XmlParamFilter* filter) {
  std::vector<const ConfigParameter*> params;
  for (ConfigIterator it(&configuration, true); it; it.next()) {
    const ConfigParameter* p = it.param();
    if (!includeExpert && p->getName() && p->getName()[0] == '_') continue;
    if (filter && !filter->accept(p->getName(), p->getTypeName(), p->isAdvanced())) continue;
    params.push_back(p);
  }
  std::sort(params.begin(), params.end(), [](const ConfigParameter* a, const ConfigParameter* b) {
    return strCompareNoCase(a->getName(), b->getName()) < 0;
  });
  for (const ConfigParameter* p : params) writeParam(*p);
}

void XmlConfigWriter::writeParam(const ConfigParameter& param) {
  xml::EscapeBuffer name;
  xml::EscapeBuffer desc;
  const char* type = param.getTypeName();
  bool loc = writeLocDesc_ && param.getLocDesc();
  out_.appendf("<%-6s name=\"%s\"\n        %s=\"%s\"\n        advanced=\"%s\"", type,
               name.escape(param.getName()), loc ? "locDesc" : "description",
               desc.escape(loc ? param.getLocDesc() : param.getDescription()),
               param.isAdvanced() ? "true" : "false");
  if (!param.flags().empty()) {
    DString flags;
    join(flags, param.flags(), ",");
    // Flags read from another document may hold any text; escaped, they
    // cannot break the element.
    xml::EscapeBuffer escaped;
    out_.appendf("\n        flags=\"%s\"", escaped.escape(flags.c_str()));
  }
  const auto* intParam = dynamic_cast<const IntParameter*>(&param);
  if (intParam)
    out_.appendf("\n        min=\"%i\"\n        max=\"%i\"", intParam->getMin(),
                 intParam->getMax());
  out_.append(">\n");
  xml::EscapeBuffer data;
  for (const auto& [priority, text] : param.getValueStrs())
    out_.appendf("    <value data=\"%s\" priority=\"%i\"/>\n", data.escape(text.get()), priority);
  if (const auto* e = dynamic_cast<const EnumParameter*>(&param))
    for (int i = 0; i < e->count(); ++i)
      out_.appendf("    <opt data=\"%s\"/>\n", data.escape(e->names()[i]));
  out_.appendf("</%s>\n", type);
}

namespace XmlConfig {

namespace {

[[noreturn]] void incompatible() { throw Exception("Incompatible XML config"); }

// Leading blanks, an optional sign and decimal digits; 0 without a number.
int32_t decimal(const char* text) { return xml::convertInt(text, 0); }

// Texts that a parameter made here owns and frees with delete[].
char* ownedCopy(const char* text) { return text ? strDup(text).release() : nullptr; }

// The enum's option names as the null-terminated array it takes over.
const char* const* optionNames(const xml::Node& element) {
  std::vector<const char*> names;
  int cursor = 0;
  for (xml::Node opt = element.childNamed("opt", &cursor); !opt.isEmpty();
       opt = element.childNamed("opt", &cursor)) {
    const char* data = opt.getAttribute("data");
    if (!data) break;
    names.push_back(data);
  }
  auto array = std::make_unique<const char*[]>(names.size() + 1);
  for (size_t i = 0; i < names.size(); ++i) array[i] = ownedCopy(names[i]);
  array[names.size()] = nullptr;
  return array.release();
}

// Makes the element's parameter, linked into and owned by the configuration.
ConfigParameter* makeParam(Configuration& config, const xml::Node& element, const char* name,
                           const char* desc, const char* locDesc, bool advanced) {
  const char* type = element.name();
  enum { kString, kBool, kInt, kEnum, kS64, kBinary } kind;
  if (xml::equalsNoCase(type, "string"))
    kind = kString;
  else if (xml::equalsNoCase(type, "bool"))
    kind = kBool;
  else if (xml::equalsNoCase(type, "int"))
    kind = kInt;
  else if (xml::equalsNoCase(type, "enum"))
    kind = kEnum;
  else if (xml::equalsNoCase(type, "s64"))
    kind = kS64;
  else if (xml::equalsNoCase(type, "binary"))
    kind = kBinary;
  else
    incompatible();

  // The texts are handed over to the parameter, which owns them from here on.
  const char* n = ownedCopy(name);
  const char* d = locDesc ? nullptr : ownedCopy(desc);
  const char* l = ownedCopy(locDesc);
  std::unique_ptr<ConfigParameter> p;
  auto make = [&](auto&& factory) {
    if (l)
      p = factory(LocDesc(l));
    else
      p = factory(d);
  };
  switch (kind) {
    case kString:
      make([&](auto descArg) {
        return std::make_unique<StringParameter>(n, descArg, "", advanced, &config);
      });
      break;
    case kBool:
      make([&](auto descArg) {
        return std::make_unique<BoolParameter>(n, descArg, false, advanced, &config);
      });
      break;
    case kInt: {
      const char* min = element.getAttribute("min");
      const char* max = element.getAttribute("max");
      int32_t lo = min ? decimal(min) : INT32_MIN;
      int32_t hi = max ? decimal(max) : INT32_MAX;
      make([&](auto descArg) {
        return std::make_unique<IntParameter>(n, descArg, 0, advanced, &config, lo, hi);
      });
      break;
    }
    case kEnum: {
      const char* const* names = optionNames(element);
      make([&](auto descArg) {
        return std::make_unique<EnumParameter>(n, descArg, "", names, advanced, &config);
      });
      break;
    }
    case kS64:
      make([&](auto descArg) {
        return std::make_unique<S64Parameter>(n, descArg, 0, advanced, &config);
      });
      break;
    case kBinary:
      make([&](auto descArg) {
        return std::make_unique<BinaryParameter>(n, descArg, 0, nullptr, advanced, &config);
      });
      break;
  }
  p->setOwnsTexts(true);
  ConfigParameter* made = p.get();
  config.addOwned(std::move(p));
  return made;
}

void readParam(Configuration& config, const xml::Node& element, XmlParamFilter* filter) {
  const char* name = element.getAttribute("name");
  const char* desc = element.getAttribute("description");
  const char* locDesc = element.getAttribute("locDesc");
  const char* advancedText = element.getAttribute("advanced");
  const char* flags = element.getAttribute("flags");
  int values = element.countChildren("value");
  // Looked up once so that an identifier the catalogues lack is reported now.
  if (locDesc) translateText(locDesc);
  bool advanced = advancedText && xml::equalsNoCase(advancedText, "true");
  if (!name || (!desc && !locDesc) || values == 0) incompatible();
  // Export repairs invalid text to U+FFFD, so two such names would come back
  // as one: a name must read as it will be written.
  if (!plat::isValidUtf8(name)) incompatible();
  if (filter && !filter->accept(name, element.name(), advanced)) return;
  // Lookups ignore case, so a second element of the same name would leave a
  // parameter that no lookup reaches.
  if (config.find(name, false)) incompatible();

  ConfigParameter* p = makeParam(config, element, name, desc, locDesc, advanced);
  p->addFlags(flags);
  if (filter) p->addFlags(filter->addedFlags(name));
  int cursor = 0;
  for (xml::Node v = element.childNamed("value", &cursor); !v.isEmpty();
       v = element.childNamed("value", &cursor)) {
    const char* data = v.getAttribute("data");
    const char* priority = v.getAttribute("priority");
    if (!data || !priority) incompatible();
    // A value the parameter refuses stays unset; the next one is still set.
    p->setParam(data, decimal(priority));
  }
}

}  // namespace

String toXml(const Configuration& configuration, bool includeExpert, bool writeLocDesc,
             XmlParamFilter* filter) {
  rdr::MemOutStream out;
  {
    XmlConfigWriter writer(out, writeLocDesc);
    writer.write(configuration, includeExpert, filter);
  }
  String text;
  out.releaseString(text);
  return text;
}

void fromXml(Configuration& configuration, const char* text, XmlParamFilter* filter) {
  xml::ParseResult result;
  xml::Node container = xml::parseText(text, "config", &result);
  if (result.code != 0)
    throw Exception(1, "XML error %i:%i %s", result.line, result.column,
                    xml::errorText(result.code));
  // Built aside and moved in only when the whole document was read, so that
  // a bad document leaves the configuration as it was.
  Configuration scratch(configuration.getName(), configuration.getDescId());
  scratch.setLogChanges(configuration.logChanges());
  int count = container.childCount();
  for (int i = 0; i < count; ++i) readParam(scratch, container.child(i), filter);
  configuration.clear();
  configuration.takeParams(scratch);
}

}  // namespace XmlConfig

}  // namespace plat
