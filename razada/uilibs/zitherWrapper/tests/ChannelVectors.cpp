/*
 * Reads test vectors from a JSON file and turns each into message bytes plus the values they stand
 * for. Bytes are written as hex, while values are small arrays of a kind and its content, which
 * one recursive function builds up into channel values. A missing file or an unknown kind throws,
 * so a faulty vector file can't pass as an empty one.
 */
#include "ChannelVectors.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "plat/Json.h"

namespace ztw::test {

namespace {

using V = DataTypesVariant;

// Read from text, since JSON numbers can't express infinity or NaN, which strtod understands. The
// cast is there because asString isn't const.
double number(const plat::JsonValue& v) {
  return std::strtod(const_cast<plat::JsonValue&>(v).asString().c_str(), nullptr);
}

// Also kept as text: a number read as a double would turn 9007199254740993 into 9007199254740992.
int64_t int64Of(const plat::JsonValue& v) {
  return std::strtoll(const_cast<plat::JsonValue&>(v).asString().c_str(), nullptr, 10);
}

// For example, ["list", [["int32", 7], ["null"]]] gives a list of two values, 7 and null, each
// made by a call of its own.
V valueOf(plat::JsonValue& desc) {
  plat::JsonArray& a = desc.asArray();
  std::string kind = a.get(0)->asString().c_str();
  // Returns before the content is read, as a null needs no second element.
  if (kind == "null") return V();
  plat::JsonValue& c = *a.get(1);
  if (kind == "bool") return V(c.asBool().value());
  if (kind == "int32") return V(c.asNumber().getInt());
  if (kind == "int64") return V(int64Of(c));
  if (kind == "double") return V(number(c));
  // A JSON null as content gives a default-made plat::String, not the null value that the "null"
  // kind makes.
  if (kind == "string")
    return c.kind() == plat::JsonKind::kNull ? V(plat::String()) : V(plat::String(c.asString()));
  if (kind == "bytes") return V(fromHex(c.asString().c_str()));
  // The content is a count, so a long run of zero bytes needn't be spelled out in the file.
  if (kind == "zeros") return V(V::ByteList(static_cast<size_t>(c.asNumber().value())));
  if (kind == "int32s" || kind == "int64s" || kind == "doubles" || kind == "floats") {
    V::Int32List i32;
    V::Int64List i64;
    V::DoubleList d;
    V::FloatList f;
    for (const auto& e : c.asArray().elements()) {
      if (kind == "int32s") i32.push_back(e->asNumber().getInt());
      if (kind == "int64s") i64.push_back(int64Of(*e));
      if (kind == "doubles") d.push_back(number(*e));
      if (kind == "floats") f.push_back(static_cast<float>(number(*e)));
    }
    if (kind == "int32s") return V(i32);
    if (kind == "int64s") return V(i64);
    if (kind == "doubles") return V(d);
    return V(f);
  }
  // Unlike the typed lists above, each element carries its own kind, so kinds can be mixed and
  // nested.
  if (kind == "list") {
    V::List list;
    for (const auto& e : c.asArray().elements()) list.push_back(valueOf(*e));
    return V(list);
  }
  // Content is the count and a third element the value: ["repeat", 3, ["bool", true]] gives three
  // trues.
  if (kind == "repeat")
    return V(V::List(static_cast<size_t>(c.asNumber().value()), valueOf(*a.get(2))));
  if (kind == "map") {
    V::Map map;
    for (const auto& e : c.asArray().elements())
      map.emplace(valueOf(*e->asArray().get(0)), valueOf(*e->asArray().get(1)));
    return V(map);
  }
  // Names the kind, so a misspelt entry can be found in the file.
  throw std::invalid_argument("unknown kind in vector file: " + kind);
}

}  // namespace

std::vector<ChannelVector> loadChannelVectors(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open the vector file");
  std::stringstream text;
  text << file.rdbuf();
  std::string json = text.str();
  plat::JsonReader reader(json.data(), static_cast<int32_t>(json.size()));
  plat::JsonPtr root = plat::JsonValue::parse(reader);
  std::vector<ChannelVector> out;
  for (const auto& e : root->asObject().getArray("vectors")->elements()) {
    plat::JsonObject& o = e->asObject();
    ChannelVector v;
    v.name = o.get("name")->asString().c_str();
    v.mode = o.get("mode")->asString().c_str();
    // With a prefix, bytes holds just the beginning while length is that of the whole message, so
    // the two differ. Otherwise length is simply the number of bytes.
    if (plat::JsonPtr prefix = o.find("prefix")) {
      v.bytes = fromHex(prefix->asString().c_str());
      v.length = static_cast<size_t>(o.get("length")->asNumber().value());
      v.prefixOnly = true;
    } else {
      v.bytes = fromHex(o.get("hex")->asString().c_str());
      v.length = v.bytes.size();
    }
    if (plat::JsonPtr canonical = o.find("canonical"))
      v.canonical = fromHex(canonical->asString().c_str());
    // Optional like the canonical bytes: a vector without values leaves the list empty.
    if (plat::JsonArray* values = o.findArray("values"))
      for (const auto& x : values->elements()) v.values.push_back(valueOf(*x));
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace ztw::test
