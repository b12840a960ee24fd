// The floor: a bare WebKitGTK window that loads the same page from memory (decoded once, before
// the clock matters less than the window itself) with a minimal bridge; when the page sends its
// first `archive_status`, the moment (CLOCK_MONOTONIC, ns) and the peak resident size are written
// to standard output and the process ends.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "probe_measures.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "shell/assets/page_assets.hpp"
#include "shell/assets/page_assets_embedded.hpp"

namespace {

using probe::now_ns;
using probe::peak_rss_kib;

// Asset path to body, filled once in main before the window exists; serve reads from it for every
// request.
std::map<std::string, std::string> g_files;

// Injected at document start, so the page finds window.__QUORVANE_IPC__ before its own scripts
// run. invoke posts {cmd, args} as a JSON string to the "ipc" handler and parses the reply as
// JSON.
constexpr const char* kBridge = R"JS(window.__QUORVANE_IPC__ = { invoke(cmd, args) {
  return window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, args })).then((r) => JSON.parse(r));
} };)JS";

// Any path not in g_files is answered with the /index.html body.
void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = quorvane::asset_path_for_request(webkit_uri_scheme_request_get_path(request));
  auto it = g_files.find(path);
  const std::string& body = it != g_files.end() ? it->second : g_files["/index.html"];
  // The stream borrows the string's bytes without a destroy callback, so it relies on g_files
  // living for the whole process.
  GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  // The content type comes from the requested path, even when the fallback body was served.
  std::string type(quorvane::content_type_for_path(path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // The content type is also set as an HTTP header on the response.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  gchar* text = jsc_value_to_string(value);
  // archive_status is detected by a substring search of the serialized message, not by parsing it.
  bool status = std::string(text).find("\"archive_status\"") != std::string::npos;
  g_free(text);
  if (status) {
    std::printf("%lld %ld\n", now_ns(), peak_rss_kib());
    std::fflush(stdout);
    // _exit ends the process at once, skipping GTK and WebKit teardown and exit handlers; stdout
    // was flushed just before.
    _exit(0);
  }
  // Every other command gets the string "null", which the bridge's JSON.parse turns into null.
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "null");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const quorvane::PageAssetTable table = quorvane::generated::embedded_page_assets();
  // Every asset is copied into g_files here, so its decoding happens before the window is created.
  for (const auto& e : table.files) g_files[std::string(e.path)] = *table.get(e.path);

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
  // Marks the floor scheme as secure for this context.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "floor");
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ipc", nullptr);
  // The ::ipc detail matches the handler name registered above and the name the bridge posts to.
  g_signal_connect(ucm, "script-message-with-reply-received::ipc", G_CALLBACK(on_message), nullptr);
  WebKitUserScript* script = webkit_user_script_new(kBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 960, 780);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  // Only reached if the main loop ends without the page sending archive_status, so a nonzero code
  // marks a run with no measurement.
  return 1;
}
