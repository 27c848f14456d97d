#include "plat/ConfigFile.h"

#include <cerrno>
#include <cstring>

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/Exceptions.h"
#include "rdr/FileInStream.h"
#include "rdr/FileOutStream.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace plat {

namespace {

LogSrc vlog("ConfigFile");

bool isSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Writes the text with the escapes applied.
void writeEscaped(rdr::OutStream& out, const char* text) {
  const char* run = text;
  for (const char* p = text; *p; ++p) {
    const char* esc = *p == '\n' ? "\\n" : *p == '\r' ? "\\r" : *p == '\\' ? "\\\\" : nullptr;
    if (!esc) continue;
    out.writeBytes(run, static_cast<int32_t>(p - run));
    out.writeBytes(esc, 2);
    run = p + 1;
  }
  out.writeBytes(run, static_cast<int32_t>(std::strlen(run)));
}

void deliver(ConfigMap& map, const ConfigHandlers* handlers, const char* name, const char* value) {
  if (handlers && !handlers->empty()) {
    auto h = handlers->find(String(name));
    if (h != handlers->end() && h->second) {
      h->second->canonicalize(name, value, map);
      return;
    }
  }
  auto it = map.find(String(name));
  if (it == map.end()) {
    map.emplace(String(name), String(value));
  } else if (!(it->second == String(value))) {
    it->second = String(value);
  }
}

}  // namespace

String parseConfigLine(DString& line) {
  const char* in = line.c_str();
  size_t n = std::strlen(in);  // a NUL byte ends the line
  size_t i = 0;
  while (i < n && isSpace(static_cast<unsigned char>(in[i]))) ++i;
  DString out;
  out.reserve(static_cast<int32_t>(n - i + 1));
  int keep = 0;  // the output length after the last byte that was not white space
  for (; i < n; ++i) {
    char c = in[i];
    if (c == '\\' && i + 1 < n) {
      char e = in[i + 1];
      if (e == 'n' || e == 'r' || e == '\\') {
        out.appendChar(e == 'n' ? '\n' : e == 'r' ? '\r' : '\\');
        ++i;
        keep = out.length();
        continue;
      }
    }
    out.appendChar(c);
    if (!isSpace(static_cast<unsigned char>(c))) keep = out.length();
  }
  out.truncate(keep);
  const char* text = out.c_str();
  const char* eq = std::strchr(text, '=');
  String value;
  if (eq) value = String(eq + 1);
  line.clear();
  line.append(text, eq ? static_cast<int>(eq - text) : -1);
  return value;
}

String readConfigEntry(rdr::InStream& in, DString& line) {
  in.readLine(line);
  return parseConfigLine(line);
}

void readConfigStream(rdr::InStream& in, Configuration& configuration, int priority) {
  DString line;
  for (;;) {
    String value;
    try {
      value = readConfigEntry(in, line);
    } catch (rdr::EndOfStream&) {
      return;
    } catch (rdr::EndOfMsg&) {
      return;
    }
    configuration.set(line.c_str(), value.get(), priority);
  }
}

void readConfigMap(rdr::InStream& in, ConfigMap& map, const ConfigHandlers* handlers) {
  DString line;
  for (;;) {
    String value;
    try {
      value = readConfigEntry(in, line);
    } catch (rdr::EndOfStream&) {
      return;
    } catch (rdr::EndOfMsg&) {
      return;
    }
    deliver(map, handlers, line.c_str(), value.get());
  }
}

void writeConfigEntry(rdr::OutStream& out, const char* name, const char* value) {
  // Names are escaped like values, so that a name holding a line break or a
  // backslash reads back as itself.
  writeEscaped(out, name ? name : "");
  if (value) {
    out.writeU8('=');
    writeEscaped(out, value);
  }
  out.writeU8('\n');
}

void writeConfigMap(rdr::OutStream& out, const ConfigMap& map) {
  for (const auto& [name, value] : map) writeConfigEntry(out, name.get(), value.get());
}

String escapeConfigValue(const char* text) {
  if (!text) return String();
  DString out;
  out.append("");
  for (const char* p = text; *p; ++p) {
    if (*p == '\n')
      out.append("\\n");
    else if (*p == '\r')
      out.append("\\r");
    else if (*p == '\\')
      out.append("\\\\");
    else
      out.appendChar(*p);
  }
  String s = out.take();
  return s ? std::move(s) : String("");
}

bool collectChangedValues(const Configuration& configuration, const Configuration& reference,
                          ConfigMap& map) {
  bool differed = false;
  for (ConfigIterator it(&configuration, true); it; it.next()) {
    ConfigParameter* ref = reference.find(it->getName(), true);
    if (!ref) continue;
    String mine = it->getValueStr();
    if (mine == ref->getValueStr()) continue;
    deliver(map, nullptr, it->getName(), mine.get());
    differed = true;
  }
  return differed;
}

// FileCanonicalize

FileCanonicalize::FileCanonicalize(const char* path) : path_(path) {
  try {
    rdr::FileInStream in(path);
    readConfigMap(in, values_);
  } catch (SystemException& e) {
    if (e.err() != ENOENT && e.err() != ENOTDIR) throw;
  }
}

FileCanonicalize::~FileCanonicalize() {
  if (!changed_) return;
  try {
    rdr::TransactedFileOutStream out(path_.get());
    writeConfigMap(out, values_);
    out.commit();
  } catch (Exception& e) {
    // The configuration keeps the changes already made; only the file misses them.
    vlog.error("Error writing %s: %s", path_.get(), e.msg());
  }
}

bool FileCanonicalize::getValue(const char* name, String& value) {
  auto it = values_.find(String(name));
  if (it == values_.end()) return false;
  value = it->second;
  return true;
}

void FileCanonicalize::setValue(const char* name, const char* value) {
  values_[String(name)] = String(value);
  changed_ = true;
}

void FileCanonicalize::removeValue(const char* name) {
  values_.erase(String(name));
  changed_ = true;
}

}  // namespace plat
