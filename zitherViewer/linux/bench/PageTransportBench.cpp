// What it costs to carry 1 MiB into a page and out of it by each path
// WebKitGTK offers, in a plain web view with no interface code: the floor
// under the messenger's round trip (MessengerBench). And the channel codec
// in the page's own engine, whose costs differ from Node's.
//
// WebKit 2.50 hands script values between the processes as plain trees:
// a typed array in a script message, in a message's reply or in a
// function's result arrives as an object with a member per byte, and a
// GVariant byte array is refused as a function's argument. What carries
// bytes is text (Base64, which the page's engine turns into bytes natively
// with Uint8Array.fromBase64 and toBase64) and the custom scheme's bodies.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "UiSession.h"
#include "plat/Base64.h"
#include "plat/MBuf.h"

namespace {
namespace transport {

constexpr size_t kSize = 1 << 20;
constexpr const char* kScheme = "qtmbench";

// The page keeps what came in last as `held`, and answers with `ack` once
// it has the bytes: their length and a few of them.
const char* kPage = R"(<!doctype html><html><body><script>
const post = (m) => window.webkit.messageHandlers.b.postMessage(m);
let held = new Uint8Array();
const ack = (u) => {
  held = u;
  post({ ack: u.length, first: u[0], middle: u[u.length >> 1], last: u[u.length - 1] });
};
globalThis.scriptIn = (t) => ack(Uint8Array.fromBase64(t));
globalThis.schemeIn = async () =>
  ack(new Uint8Array(await (await fetch("qtmbench://page/out")).arrayBuffer()));
globalThis.messageOut = () => post({ data: held.toBase64() });
globalThis.schemeOut = () => fetch("qtmbench://page/in", { method: "POST", body: held });
globalThis.scriptRoundTrip = (t) => post({ data: Uint8Array.fromBase64(t).toBase64() });
globalThis.schemeRoundTrip = async () => {
  const got = new Uint8Array(await (await fetch("qtmbench://page/out")).arrayBuffer());
  await fetch("qtmbench://page/in", { method: "POST", body: got });
};
post({ ready: typeof Uint8Array.fromBase64 === "function" });
</script></body></html>)";

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
struct Unref {
  void operator()(void* p) const { g_object_unref(p); }
};
using JscPtr = std::unique_ptr<JSCValue, Unref>;

int number(JSCValue* object, const char* name) {
  JscPtr v(jsc_value_object_get_property(object, name));
  return v && jsc_value_is_number(v.get()) ? jsc_value_to_int32(v.get()) : -1;
}

// One plain page for the whole run.
struct Page {
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::vector<uint8_t> bytes;
  std::string base64;
  bool ready = false;
  uint64_t scripts = 0;
  int codec = -1;
  // What came back, and whether it is the bytes sent.
  bool done = false;
  bool same = false;

  Page() : bytes(kSize) {
    for (size_t i = 0; i < kSize; i++) bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    base64 = plat::base64Encode(bytes.size(), bytes.data()).c_str();
    if (!uitest::inProcessServer().ok()) return;
    if (!gtk_init_check(nullptr, nullptr)) return;
    context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, kScheme, &Page::onScheme, this, nullptr);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(sm, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kScheme);
    content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "b");
    g_signal_connect(content, "script-message-received::b", G_CALLBACK(&Page::onMessage), this);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", content, nullptr));
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 200);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    std::string uri = std::string(kScheme) + "://page/index.html";
    webkit_web_view_load_uri(view, uri.c_str());
    ready = uitest::iterateUntil([this] { return done; }) && same;
    // The page holds the bytes from the start, for the ways out.
    if (ready) ready = run([](Page& p) { p.script("scriptIn(\"" + p.base64 + "\")"); });
  }
  ~Page() {
    if (window) gtk_widget_destroy(window);
    if (content) g_object_unref(content);
    if (context) g_object_unref(context);
  }

  bool run(const std::function<void(Page&)>& start) {
    done = same = false;
    start(*this);
    return uitest::iterateUntil([this] { return done; }, 20000) && same;
  }

  void check(const uint8_t* data, size_t size) {
    same = size == bytes.size() && std::memcmp(data, bytes.data(), size) == 0;
    done = true;
  }
  void checkText(JSCValue* text) {
    std::unique_ptr<char, GFree> t(text && jsc_value_is_string(text) ? jsc_value_to_string(text)
                                                                     : nullptr);
    plat::MBuf out;
    if (t && plat::base64Decode(t.get(), out))
      check(out.data(), out.size());
    else
      check(nullptr, 0);
  }

  void received(JSCValue* message) {
    if (jsc_value_object_has_property(message, "ready")) {
      JscPtr flag(jsc_value_object_get_property(message, "ready"));
      same = jsc_value_to_boolean(flag.get());
      done = true;
    } else if (jsc_value_object_has_property(message, "ack")) {
      same = number(message, "ack") == static_cast<int>(kSize) &&
             number(message, "first") == bytes.front() &&
             number(message, "middle") == bytes[kSize / 2] &&
             number(message, "last") == bytes.back();
      done = true;
    } else {
      JscPtr data(jsc_value_object_get_property(message, "data"));
      checkText(data.get());
    }
  }

  static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* r, void* self) {
    static_cast<Page*>(self)->received(webkit_javascript_result_get_js_value(r));
  }

  static void onScheme(WebKitURISchemeRequest* request, void* self) {
    auto* p = static_cast<Page*>(self);
    const char* path = webkit_uri_scheme_request_get_path(request);
    GInputStream* stream = nullptr;
    gint64 length = 0;
    if (g_strcmp0(path, "/index.html") == 0) {
      stream = g_memory_input_stream_new_from_data(kPage, -1, nullptr);
      length = static_cast<gint64>(std::strlen(kPage));
    } else if (g_strcmp0(path, "/out") == 0) {
      stream = g_memory_input_stream_new_from_data(p->bytes.data(), p->bytes.size(), nullptr);
      length = static_cast<gint64>(p->bytes.size());
    } else if (g_strcmp0(path, "/in") == 0) {
      std::unique_ptr<GInputStream, Unref> body(webkit_uri_scheme_request_get_http_body(request));
      std::vector<uint8_t> got(kSize + 1);
      gsize n = 0;
      if (body) g_input_stream_read_all(body.get(), got.data(), got.size(), &n, nullptr, nullptr);
      p->check(got.data(), n);
      stream = g_memory_input_stream_new();
    }
    if (!stream) {
      GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
      webkit_uri_scheme_request_finish_error(request, e);
      g_error_free(e);
      return;
    }
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_content_type(
        response, g_strcmp0(path, "/index.html") == 0 ? "text/html" : "application/octet-stream");
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // Each script is new to the engine, as each message is: one it has run
  // before comes from its cache, string literal and all, without a parse.
  void script(const std::string& text) {
    std::string unique = text + "//" + std::to_string(++scripts);
    webkit_web_view_evaluate_javascript(view, unique.data(), static_cast<gssize>(unique.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  // A script whose value (Base64 text) is the bytes.
  void scriptValue(const char* text) {
    webkit_web_view_evaluate_javascript(view, text, -1, nullptr, nullptr, nullptr, &Page::onValue,
                                        this);
  }
  static void onValue(GObject* source, GAsyncResult* result, void* self) {
    JscPtr value(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
    static_cast<Page*>(self)->checkText(value.get());
  }

  // A function's number value, or -1.
  double callNumber(const char* body) {
    double out = -1;
    bool answered = false;
    struct Call {
      double* out;
      bool* answered;
    } call{&out, &answered};
    webkit_web_view_call_async_javascript_function(
        view, body, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, void* data) {
          auto* c = static_cast<Call*>(data);
          JscPtr value(webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, nullptr));
          if (value && jsc_value_is_number(value.get())) *c->out = jsc_value_to_double(value.get());
          if (value && jsc_value_is_boolean(value.get()))
            *c->out = jsc_value_to_boolean(value.get()) ? 1 : 0;
          *c->answered = true;
        },
        &call);
    uitest::iterateUntil([&answered] { return answered; }, 60000);
    return out;
  }

  // The codec's script (codec_page_bench.ts), run once; false when it is
  // missing or its decoded map differs from the one encoded.
  bool codecLoaded() {
    if (codec < 0) {
      gchar* text = nullptr;
      gsize length = 0;
      codec = 0;
      if (g_file_get_contents(QTM_CODEC_PAGE_BENCH, &text, &length, nullptr)) {
        script(std::string(text, length));
        g_free(text);
        codec = callNumber("return globalThis.qtmCodecBench?.check() ?? false;") == 1;
      }
    }
    return codec == 1;
  }

  // A function called with the Base64 text as its argument "text"; its
  // value, when it has one, is Base64 text again.
  void call(const char* body, bool withText) {
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    if (withText) g_variant_dict_insert_value(&args, "text", g_variant_new_string(base64.c_str()));
    webkit_web_view_call_async_javascript_function(view, body, -1, g_variant_dict_end(&args),
                                                   nullptr, nullptr, nullptr, &Page::onCalled,
                                                   this);
  }
  static void onCalled(GObject* source, GAsyncResult* result, void* self) {
    JscPtr value(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                       result, nullptr));
    auto* p = static_cast<Page*>(self);
    // A function that acknowledged by message has no value of its own.
    if (value && jsc_value_is_string(value.get())) p->checkText(value.get());
  }
};

Page& page() {
  static Page p;
  return p;
}

void carry(benchmark::State& state, const std::function<void(Page&)>& start) {
  Page& p = page();
  if (!p.ready) {
    state.SkipWithError("no page");
    return;
  }
  for (auto _ : state)
    if (!p.run(start)) {
      state.SkipWithError(p.done ? "the bytes came back changed" : "no answer");
      return;
    }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSize));
}

// Into the page: a script with a Base64 literal.
void BM_PageInScriptLiteral(benchmark::State& state) {
  carry(state, [](Page& p) { p.script("scriptIn(\"" + p.base64 + "\")"); });
}
BENCHMARK(BM_PageInScriptLiteral)->UseRealTime();

// Into the page: a function called with the Base64 text as its argument.
void BM_PageInCallArgument(benchmark::State& state) {
  carry(state, [](Page& p) { p.call("scriptIn(text);", true); });
}
BENCHMARK(BM_PageInCallArgument)->UseRealTime();

// Into the page: the body of a custom scheme's response.
void BM_PageInSchemeBody(benchmark::State& state) {
  carry(state, [](Page& p) { p.script("schemeIn()"); });
}
BENCHMARK(BM_PageInSchemeBody)->UseRealTime();

// Out of the page: Base64 text in a script message.
void BM_PageOutMessage(benchmark::State& state) {
  carry(state, [](Page& p) { p.script("messageOut()"); });
}
BENCHMARK(BM_PageOutMessage)->UseRealTime();

// Out of the page: Base64 text as a script's value.
void BM_PageOutScriptValue(benchmark::State& state) {
  carry(state, [](Page& p) { p.scriptValue("held.toBase64()"); });
}
BENCHMARK(BM_PageOutScriptValue)->UseRealTime();

// Out of the page: the body of a request on the custom scheme.
void BM_PageOutSchemeBody(benchmark::State& state) {
  carry(state, [](Page& p) { p.script("schemeOut()"); });
}
BENCHMARK(BM_PageOutSchemeBody)->UseRealTime();

// Both ways, as the messenger goes: in by a script's Base64 literal, out
// by Base64 text in a script message.
void BM_PageRoundTripScriptMessage(benchmark::State& state) {
  carry(state, [](Page& p) { p.script("scriptRoundTrip(\"" + p.base64 + "\")"); });
}
BENCHMARK(BM_PageRoundTripScriptMessage)->UseRealTime();

// Both ways by a function call: the text as its argument and its value.
void BM_PageRoundTripCall(benchmark::State& state) {
  carry(state, [](Page& p) { p.call("return Uint8Array.fromBase64(text).toBase64();", true); });
}
BENCHMARK(BM_PageRoundTripCall)->UseRealTime();

// Both ways by the custom scheme's bodies.
void BM_PageRoundTripScheme(benchmark::State& state) {
  carry(state, [](Page& p) { p.script("schemeRoundTrip()"); });
}
BENCHMARK(BM_PageRoundTripScheme)->UseRealTime();

// Both ways by the fastest of each: in as a function's argument, out as a
// request body.
void BM_PageRoundTripFastest(benchmark::State& state) {
  carry(state, [](Page& p) {
    p.call(
        "await fetch('qtmbench://page/in', { method: 'POST', body: Uint8Array.fromBase64(text) });",
        true);
  });
}
BENCHMARK(BM_PageRoundTripFastest)->UseRealTime();

// The channel codec in the page's engine: a map of 20,000 entries (as the
// Node benchmark's) encoded and decoded. Each iteration runs it some times,
// timed by the page's clock (a coarse one).
void pageCodec(benchmark::State& state, const char* what, int runs) {
  Page& p = page();
  if (!p.ready || !p.codecLoaded()) {
    state.SkipWithError("no page or no codec script (" QTM_CODEC_PAGE_BENCH ")");
    return;
  }
  constexpr int kRuns = 10;
  std::string body =
      std::string("return qtmCodecBench.") + what + "(" + std::to_string(kRuns) + ");";
  for (auto _ : state) {
    double ms = p.callNumber(body.c_str());
    if (ms < 0) {
      state.SkipWithError("no answer");
      return;
    }
    state.SetIterationTime(ms / 1000);
  }
  state.SetBytesProcessed(state.iterations() * runs *
                          static_cast<int64_t>(p.callNumber("return qtmCodecBench.size;")));
}

void BM_PageCodecEncodeMap(benchmark::State& state) { pageCodec(state, "encode", 10); }
BENCHMARK(BM_PageCodecEncodeMap)->UseManualTime();
void BM_PageCodecDecodeMap(benchmark::State& state) { pageCodec(state, "decode", 10); }
BENCHMARK(BM_PageCodecDecodeMap)->UseManualTime();
QTM_BENCH_RATIO("BM_PageCodecDecodeMap/manual_time", "BM_PageCodecEncodeMap/manual_time");

}  // namespace transport
}  // namespace
