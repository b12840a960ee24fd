#pragma once

#include <optional>
#include <string>

#include <webkit2/webkit2.h>

namespace quorvane {
struct PageAssetTable;
}

namespace quorvane::gtk {

// Serves the embedded page under its own scheme ("quorvane://localhost/…") from the asset table.
// Only the host "localhost" is served; every other address answers 404.
struct PageScheme {
  const PageAssetTable* assets = nullptr;
  std::optional<std::string> content_security_policy;

  // Registers the scheme on `context` as secure and CORS-enabled; `this` must outlive the context.
  void register_on(WebKitWebContext* context);

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer self);
  void serve(WebKitURISchemeRequest* request) const;
};

}  // namespace quorvane::gtk
