#pragma once

// Owners for the C handles of GLib, GObject, cairo, libsoup and WebKit, and a box that carries a
// C++ callback through a C `gpointer`. Every handle the backend keeps or frees is held by one of
// these; nothing is released by hand.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <cairo.h>
#include <glib-object.h>
#include <glib.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace quorvane::gtk {

template <auto Release>
struct Releaser {
  template <class T>
  void operator()(T* handle) const {
    if (handle != nullptr) Release(handle);
  }
};

// Any GObject (or GObject-derived) instance we hold a reference of.
template <class T>
using GObjectPtr = std::unique_ptr<T, Releaser<g_object_unref>>;

// Takes an extra reference of an object someone else owns.
template <class T>
GObjectPtr<T> retain(T* object) {
  return GObjectPtr<T>(object == nullptr ? nullptr : static_cast<T*>(g_object_ref(object)));
}

using GCharPtr = std::unique_ptr<gchar, Releaser<g_free>>;
using GErrorPtr = std::unique_ptr<GError, Releaser<g_error_free>>;
using GBytesPtr = std::unique_ptr<GBytes, Releaser<g_bytes_unref>>;
using GUriPtr = std::unique_ptr<GUri, Releaser<g_uri_unref>>;
using GMainLoopPtr = std::unique_ptr<GMainLoop, Releaser<g_main_loop_unref>>;
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, Releaser<cairo_surface_destroy>>;
using CairoPtr = std::unique_ptr<cairo_t, Releaser<cairo_destroy>>;
using SoupHeadersPtr = std::unique_ptr<SoupMessageHeaders, Releaser<soup_message_headers_unref>>;
using UserScriptPtr = std::unique_ptr<WebKitUserScript, Releaser<webkit_user_script_unref>>;
using ScriptReplyPtr = std::unique_ptr<WebKitScriptMessageReply, Releaser<webkit_script_message_reply_unref>>;

// A list of strings the caller owns, list and strings alike (what GTK gives for file names and
// URIs).
inline void free_string_list(GSList* list) { g_slist_free_full(list, g_free); }
using GStringListPtr = std::unique_ptr<GSList, Releaser<free_string_list>>;

// The message of a GError, or `fallback` when there is none.
inline std::string error_text(const GErrorPtr& error, std::string_view fallback) {
  return error ? std::string(error->message) : std::string(fallback);
}

// A C++ value (a callable, or the state of a call) handed to a C API as its `gpointer` user data:
// `box` gives up ownership to the API, `unbox` (in the callback that ends the call) takes it back
// exactly once; `in_box` reaches it in a callback that does not end it.
template <class T>
gpointer box(T value) {
  return std::make_unique<T>(std::move(value)).release();
}
// For state that cannot move (C callbacks hold its address): made in its box.
template <class T, class... Args>
T* box_new(Args&&... args) {
  return std::make_unique<T>(std::forward<Args>(args)...).release();
}
template <class T>
std::unique_ptr<T> unbox(gpointer data) {
  return std::unique_ptr<T>(static_cast<T*>(data));
}
template <class T>
T& in_box(gpointer data) {
  return *static_cast<T*>(data);
}
// For APIs that take a GDestroyNotify beside the data (signal connections, idle sources, object
// data).
template <class T>
void destroy_boxed(gpointer data) {
  unbox<T>(data);
}

}  // namespace quorvane::gtk
