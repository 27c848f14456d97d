#include "PreferencesPlugin.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <json-glib/json-glib.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "GRef.h"
#include "HostChannel.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/FilePtr.h"
#include "plat/LogSrc.h"
#include "plat/TransactedFile.h"

namespace host {

static plat::LogSrc vlog("PreferencesPlugin");

namespace {

using ztw::DataTypesVariant;

// Larger files are not read: the interface keeps small settings here.
constexpr gsize kMaxFile = 4 << 20;
constexpr size_t kMaxKey = 1024;

bool storable(const DataTypesVariant& v) {
  switch (v.kind()) {
    case DataTypesVariant::kBool:
    case DataTypesVariant::kInt32:
    case DataTypesVariant::kInt64:
    case DataTypesVariant::kString:
      return true;
    case DataTypesVariant::kDouble:
      return std::isfinite(v.getDouble());  // JSON has no NaN or infinity
    case DataTypesVariant::kList:
      for (const DataTypesVariant& e : v.getList())
        if (e.kind() != DataTypesVariant::kString) return false;
      return true;
    default:
      return false;
  }
}

plat::String keyArg(const DataTypesVariant& args) {
  plat::String key = stringArg(args, "key");
  if (key.length() == 0 || key.length() > kMaxKey) throw plat::Exception("Bad preference key");
  return key;
}

bool fromJson(JsonNode* node, DataTypesVariant& out) {
  if (JSON_NODE_HOLDS_VALUE(node)) {
    switch (json_node_get_value_type(node)) {
      case G_TYPE_BOOLEAN:
        out = DataTypesVariant(json_node_get_boolean(node) != FALSE);
        return true;
      case G_TYPE_INT64:
        out = DataTypesVariant(static_cast<int64_t>(json_node_get_int(node)));
        return true;
      case G_TYPE_DOUBLE:
        out = DataTypesVariant(json_node_get_double(node));
        return true;
      case G_TYPE_STRING:
        out = DataTypesVariant(json_node_get_string(node));
        return true;
      default:
        return false;
    }
  }
  if (JSON_NODE_HOLDS_ARRAY(node)) {
    DataTypesVariant::List list;
    JsonArray* a = json_node_get_array(node);
    for (guint i = 0; i < json_array_get_length(a); i++) {
      JsonNode* e = json_array_get_element(a, i);
      if (!JSON_NODE_HOLDS_VALUE(e) || json_node_get_value_type(e) != G_TYPE_STRING) return false;
      list.emplace_back(json_node_get_string(e));
    }
    out = DataTypesVariant(std::move(list));
    return true;
  }
  return false;
}

void toJson(JsonBuilder* b, const DataTypesVariant& v) {
  switch (v.kind()) {
    case DataTypesVariant::kBool:
      json_builder_add_boolean_value(b, v.getBool());
      break;
    case DataTypesVariant::kInt32:
      json_builder_add_int_value(b, v.getInt32());
      break;
    case DataTypesVariant::kInt64:
      json_builder_add_int_value(b, v.getInt64());
      break;
    case DataTypesVariant::kDouble:
      json_builder_add_double_value(b, v.getDouble());
      break;
    case DataTypesVariant::kString:
      json_builder_add_string_value(b, v.getString().c_str());
      break;
    default:
      json_builder_begin_array(b);
      for (const DataTypesVariant& e : v.getList())
        json_builder_add_string_value(b, e.getString().c_str());
      json_builder_end_array(b);
  }
}

void makeFolder(const std::string& path) {
  gchar* dir = g_path_get_dirname(path.c_str());
  int made = g_mkdir_with_parents(dir, 0700);
  g_free(dir);
  if (made != 0) throw plat::SystemException("Making the preferences folder", errno);
}

}  // namespace

PreferencesPlugin::PreferencesPlugin(ztw::BinaryMessenger& messenger, std::string path)
    : path_(std::move(path)), channel_(makeHostChannel(kChannel, messenger)) {
  channel_->addHandler("getAll",
                       [this](const DataTypesVariant&) { return DataTypesVariant(load()); });
  channel_->addHandler("set", [this](const DataTypesVariant& args) {
    plat::String key = keyArg(args);
    const DataTypesVariant* value = findArg(args, "value");
    if (!value || !storable(*value)) throw plat::Exception("Preference value of a kind not kept");
    change([&](DataTypesVariant::Map& values) {
      values[DataTypesVariant(key)] = *value;
      return true;
    });
    return DataTypesVariant(true);
  });
  channel_->addHandler("remove", [this](const DataTypesVariant& args) {
    plat::String key = keyArg(args);
    change([&](DataTypesVariant::Map& values) { return values.erase(DataTypesVariant(key)) != 0; });
    return DataTypesVariant(true);
  });
  channel_->addHandler("clear", [this](const DataTypesVariant&) {
    change([](DataTypesVariant::Map& values) {
      values.clear();
      return true;
    });
    return DataTypesVariant(true);
  });
}

PreferencesPlugin::~PreferencesPlugin() = default;

DataTypesVariant::Map PreferencesPlugin::load() const { return load(nullptr); }

DataTypesVariant::Map PreferencesPlugin::load(bool* unreadable) const {
  DataTypesVariant::Map values;
  if (unreadable) *unreadable = false;
  // The file is there but holds nothing this can read: the next change
  // would replace it.
  auto refuse = [&](const char* why) {
    vlog.error("Preferences not read: %s", why);
    if (unreadable) *unreadable = true;
    return values;
  };
  GStatBuf st;
  if (g_stat(path_.c_str(), &st) == 0 && static_cast<gsize>(st.st_size) > kMaxFile)
    return refuse("the file is too large");
  gchar* text = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(path_.c_str(), &text, &length, &error)) {
    if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT))
      vlog.error("Preferences not read: %s", error->message);
    g_error_free(error);
    return values;
  }
  if (length > kMaxFile) {
    g_free(text);
    return refuse("the file is too large");
  }
  auto parser = GRef<JsonParser>::adopt(json_parser_new());
  bool parsed = json_parser_load_from_data(parser.get(), text, static_cast<gssize>(length), &error);
  g_free(text);
  if (!parsed) {
    std::string why = error->message;
    g_error_free(error);
    return refuse(why.c_str());
  }
  JsonNode* root = json_parser_get_root(parser.get());
  if (!root) return values;
  if (!JSON_NODE_HOLDS_OBJECT(root)) return refuse("the file holds no object");
  JsonObjectIter it;
  const gchar* key;
  JsonNode* node;
  json_object_iter_init(&it, json_node_get_object(root));
  while (json_object_iter_next(&it, &key, &node)) {
    DataTypesVariant v;
    if (fromJson(node, v)) values[DataTypesVariant(key)] = std::move(v);
  }
  return values;
}

void PreferencesPlugin::keepUnreadable() const {
  GDateTime* now = g_date_time_new_now_local();
  gchar* stamp = g_date_time_format(now, "%Y%m%d-%H%M%S");
  g_date_time_unref(now);
  std::string kept = path_ + ".corrupt-" + stamp;
  g_free(stamp);
  if (::rename(path_.c_str(), kept.c_str()) == 0)
    vlog.status("The unreadable preferences were kept as %s; new ones start empty", kept.c_str());
  else
    vlog.error("The unreadable preferences could not be kept: %s", g_strerror(errno));
}

void PreferencesPlugin::change(const std::function<bool(DataTypesVariant::Map&)>& modify) const {
  makeFolder(path_);
  // A record lock on a file beside it, since the file itself is replaced by
  // a rename; closing the lock file ends the lock.
  plat::FilePtr lock((path_ + ".lock").c_str(), plat::FilePtr::kReadWrite,
                     plat::FilePtr::kCreate | plat::FilePtr::kPrivate);
  plat::fileLock(lock.get(), true);
  bool unreadable = false;
  DataTypesVariant::Map values = load(&unreadable);
  if (!modify(values)) return;
  // Replaced only with a copy kept: what it held may still be recovered.
  if (unreadable) keepUnreadable();
  store(values);
}

void PreferencesPlugin::store(const DataTypesVariant::Map& values) const {
  auto builder = GRef<JsonBuilder>::adopt(json_builder_new());
  json_builder_begin_object(builder.get());
  for (const auto& [key, value] : values) {
    json_builder_set_member_name(builder.get(), key.getString().c_str());
    toJson(builder.get(), value);
  }
  json_builder_end_object(builder.get());
  JsonNode* root = json_builder_get_root(builder.get());
  auto gen = GRef<JsonGenerator>::adopt(json_generator_new());
  json_generator_set_root(gen.get(), root);
  json_node_unref(root);
  gsize length = 0;
  gchar* text = json_generator_to_data(gen.get(), &length);
  plat::TransactedFile file(path_.c_str(), plat::FilePtr::kPrivate);
  size_t written = std::fwrite(text, 1, length, file.get());
  g_free(text);
  if (written != length) throw plat::SystemException("Writing the preferences", errno);
  file.commit();
}

}  // namespace host
