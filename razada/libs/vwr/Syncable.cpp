#include "vwr/Syncable.h"

#include <string>
#include <vector>

#include "plat/Configuration.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace vwr {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool sameText(const plat::String& a, const plat::String& b) {
  if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
  return a == b;
}

void readLine(const std::string& raw, Syncable& record) {
  size_t start = 0, end = raw.size();
  while (start < end && isBlank(raw[start])) start++;
  while (end > start && isBlank(raw[end - 1])) end--;
  std::string line = raw.substr(start, end - start);
  size_t eq = line.find('=');
  if (eq == std::string::npos) return;
  plat::String name(line.c_str(), int(eq));
  record.setField(name.get(), unescapeFieldValue(line.c_str() + eq + 1).get());
}

}  // namespace

plat::String escapeFieldValue(const char* value) {
  plat::DString out;
  out.append("");
  for (const char* p = value; p && *p; p++) {
    switch (*p) {
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      default:
        out.appendChar(*p);
    }
  }
  return out.take();
}

plat::String unescapeFieldValue(const char* value) {
  plat::DString out;
  out.append("");
  for (const char* p = value; p && *p; p++) {
    if (*p == '\\' && p[1]) {
      p++;
      out.appendChar(*p == 'n' ? '\n' : *p == 'r' ? '\r' : *p);
    } else {
      out.appendChar(*p);
    }
  }
  return out.take();
}

Syncable::Syncable() = default;
Syncable::Syncable(const Syncable& other) = default;
Syncable& Syncable::operator=(const Syncable& other) = default;
Syncable::~Syncable() = default;

void Syncable::read(rdr::InStream& in) {
  std::string line;
  try {
    for (;;) {
      if (in.atEnd()) break;
      char c = char(in.readU8());
      if (c == '\n') {
        readLine(line, *this);
        line.clear();
      } else {
        line.push_back(c);
      }
    }
  } catch (const rdr::EndOfStream&) {
  }
  if (!line.empty()) readLine(line, *this);
}

void Syncable::write(rdr::OutStream& out) const {
  FieldMap all;
  getFields(all);
  // The identifier first, for whoever reads the file.
  std::vector<const FieldMap::value_type*> lines;
  auto id = all.find(plat::String("Uuid"));
  if (id != all.end()) lines.push_back(&*id);
  for (const auto& entry : all)
    if (id == all.end() || &entry != &*id) lines.push_back(&entry);
  for (const FieldMap::value_type* line : lines) {
    const plat::String& name = line->first;
    const plat::String& value = line->second;
    out.writeBytes(name.get(), int32_t(name.length()));
    if (!value.isNull()) {
      plat::String v = escapeFieldValue(value.get());
      out.writeU8('=');
      out.writeBytes(v.get(), int32_t(v.length()));
    }
    out.writeU8('\n');
  }
}

void Syncable::setField(const char* name, const char* value) {
  if (!name) return;
  if (plat::strCompareNoCase(name, "Uuid") == 0) {
    if (!value || !*value)
      uuid = plat::Uuid();
    else
      plat::Uuid::tryParse(uuid, value);
    return;
  }
  if (!value) {
    fields_.erase(plat::String(name));
    return;
  }
  fields_[plat::String(name)] = plat::String(value);
}

plat::String Syncable::name() const {
  const char* n = getField("FriendlyName");
  return n ? plat::String(n) : plat::String();
}

plat::SharedPtr<Syncable> Syncable::clone() const {
  return plat::SharedPtr<Syncable>(new Syncable(*this));
}

void Syncable::mergeChanges(const Syncable& mine, const Syncable& base) {
  FieldMap mineFields, baseFields;
  mine.getFields(mineFields);
  base.getFields(baseFields);
  for (const auto& [name, value] : mineFields) {
    auto b = baseFields.find(name);
    if (b == baseFields.end() || !sameText(b->second, value)) {
      // A field present without value is written as an empty one.
      setField(name.get(), value.isNull() ? "" : value.get());
    }
  }
  for (const auto& [name, value] : baseFields)
    if (!mineFields.count(name)) setField(name.get(), nullptr);
}

void Syncable::getFields(FieldMap& out) const {
  if (hasUuid()) out[plat::String("Uuid")] = uuid.toString(true);
  for (const auto& [name, value] : fields_) out[name] = value;
}

void Syncable::setFields(const FieldMap& fields) {
  for (const auto& [name, value] : fields) setField(name.get(), value.isNull() ? "" : value.get());
}

bool Syncable::equals(const Syncable& other) const {
  if (uuid != other.uuid || fields_.size() != other.fields_.size()) return false;
  auto a = fields_.begin();
  auto b = other.fields_.begin();
  for (; a != fields_.end(); ++a, ++b)
    if (plat::strCompareNoCase(a->first.get(), b->first.get()) != 0 ||
        !sameText(a->second, b->second))
      return false;
  return true;
}

const char* Syncable::getField(const char* name) const {
  auto it = fields_.find(plat::String(name));
  return it == fields_.end() ? nullptr : it->second.get();
}

void Syncable::ensureUuid() {
  if (!hasUuid()) plat::Uuid::generate(uuid);
}

void Syncable::copyToConfiguration(const Syncable& record, plat::Configuration& config,
                                   int priority) {
  for (const auto& [name, value] : record.fields_) {
    if (!config.find(name.get())) continue;
    try {
      config.set(name.get(), value.c_str(), priority);
    } catch (const plat::Exception&) {
      // A value the parameter refuses leaves the parameter as it was.
    }
  }
}

void Syncable::updateFromConfiguration(Syncable& record, const plat::Configuration& config,
                                       int priority) {
  for (auto it = record.fields_.begin(); it != record.fields_.end();) {
    if (config.find(it->first.get()))
      it = record.fields_.erase(it);
    else
      ++it;
  }
  for (plat::ConfigIterator i(&config); i; i.next()) {
    if (!i->hasValueAt(priority)) continue;
    record.setField(i->getName(), i->getValueStrAt(priority).c_str());
  }
}

}  // namespace vwr
