#pragma once

#include "plat/String.h"
#include "rdr/TextWriter.h"

namespace plat {

class Configuration;
class ConfigParameter;

// Chooses the parameters that a document describes.
class XmlParamFilter {
 public:
  // typeName: the parameter's type name when writing, the element's name as
  // written when reading.
  virtual bool accept(const char* name, const char* typeName, bool advanced) = 0;
  virtual ~XmlParamFilter();
  // When reading, flags of the reader's own for an accepted parameter, given
  // before its values are set (and logged): what the document's writer did
  // not mark as a secret. Null adds none. After the destructor, so that the
  // slots before it stay where they were.
  virtual const char* addedFlags(const char* name);
};

// Writes the "config" document: the head on construction, one element per
// parameter on each write, the tail on destruction.
class XmlConfigWriter {
 public:
  XmlConfigWriter(rdr::OutStream& out, bool writeLocDesc);
  ~XmlConfigWriter();
  XmlConfigWriter(const XmlConfigWriter&) = delete;
  XmlConfigWriter& operator=(const XmlConfigWriter&) = delete;

  // The configuration's parameters and its children's, by name ignoring
  // case; names beginning "_" only with includeExpert.
  void write(const Configuration& configuration, bool includeExpert, XmlParamFilter* filter);

 private:
  void writeParam(const ConfigParameter& param);

  rdr::TextWriter out_;
  bool writeLocDesc_;
};

// A configuration's whole parameter set as an XML document, and back.
namespace XmlConfig {

String toXml(const Configuration& configuration, bool includeExpert, bool writeLocDesc,
             XmlParamFilter* filter);

// Replaces the configuration's parameters by new ones made from the
// document, owned by the configuration. A document that does not parse or
// that holds an element that cannot be made into a parameter throws a
// plat::Exception and leaves the configuration as it was.
void fromXml(Configuration& configuration, const char* text, XmlParamFilter* filter);

}  // namespace XmlConfig

}  // namespace plat
