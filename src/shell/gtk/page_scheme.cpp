/*
 * Serves the page's assets to WebKit under a custom URI scheme. register_on hooks on_request into
 * the context and marks the scheme secure and CORS-enabled; each request then reaches serve
 * through the static trampoline, with the PageScheme as user data. serve answers every request at
 * once: with the asset's bytes and the content type for its path, or with a 404 and a text body
 * when the address does not parse, its host is not localhost, no asset table is set, or the table
 * has no such path.
 */
#include "shell/gtk/page_scheme.hpp"

#include "shell/gtk/glib_ptr.hpp"
#include "shell/shell_builder.hpp"
#include "shell/assets/page_assets.hpp"

namespace quorvane::gtk {

void PageScheme::register_on(WebKitWebContext* context) {
  // The null destroy notify means the context never frees `this`; the caller keeps it alive.
  webkit_web_context_register_uri_scheme(context, kPageScheme.data(), on_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme.data());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme.data());
}

void PageScheme::on_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<const PageScheme*>(self)->serve(request);
}

void PageScheme::serve(WebKitURISchemeRequest* request) const {
  std::string body;
  std::string content_type = "text/plain";
  int status = 404;
  // A URI that GLib cannot parse gives null and falls through to the 404 answer.
  if (GUriPtr uri{g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr)}) {
    const char* host = g_uri_get_host(uri.get());
    if (host != nullptr && std::string_view(host) == "localhost" && assets != nullptr) {
      std::string path = asset_path_for_request(g_uri_get_path(uri.get()));
      if (auto bytes = assets->get(path)) {
        body = std::move(*bytes);
        content_type = std::string(content_type_for_path(path));
        status = 200;
      }
    }
  }
  if (status != 200) body = "not found";
  const gsize size = body.size();
  // g_bytes_new copies the data, so the stream does not depend on `body` staying alive.
  GBytesPtr bytes(g_bytes_new(body.data(), size));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // The content type is set on the response and also in the header map, because the header map
  // replaces the response's headers; the CSP header is added only when one is configured.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  if (content_security_policy)
    soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // the response takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace quorvane::gtk
