/*
 * Runs scripts in a WebKit view and takes snapshots of it, turning WebKit's async callbacks into
 * ScriptDone and SnapshotDone calls. Each request boxes its callback as the user data; the
 * matching finish function unboxes it, checks the GError and converts the result, calling the
 * callback once on every path. Script results become a ScriptValue, strings as their raw bytes and
 * any other value as JSON text, and snapshots are cropped to an optional clip and encoded as PNG.
 */
#include "shell/gtk/view_calls.hpp"

#include <algorithm>
#include <cmath>

#include <cairo.h>
#include <gtk/gtk.h>

#include "shell/gtk/glib_ptr.hpp"

namespace quorvane::gtk {

namespace {

// The bool marks a plain string; any other value carries JSON text, with undefined, or a value
// JSON cannot express, given as "null".
ScriptValue value_of(JSCValue* value) {
  if (jsc_value_is_string(value)) {
    // As bytes: a string may hold NUL characters.
    GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
    gsize size = 0;
    const auto* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
    return ScriptValue{true, data != nullptr ? std::string(data, size) : std::string()};
  }
  if (jsc_value_is_undefined(value)) return ScriptValue{false, "null"};
  GCharPtr json(jsc_value_to_json(value, 0));
  return ScriptValue{false, json ? std::string(json.get()) : std::string("null")};
}

using ScriptFinish = JSCValue* (*)(WebKitWebView*, GAsyncResult*, GError**);

// One instance per finish function, so evaluated expressions and called functions share the same
// result handling.
template <ScriptFinish Finish>
void on_script_finished(GObject* source, GAsyncResult* result, gpointer data) {
  auto done = unbox<ScriptDone>(data);
  GError* raw_error = nullptr;
  GObjectPtr<JSCValue> value(Finish(WEBKIT_WEB_VIEW(source), result, &raw_error));
  GErrorPtr error(raw_error);
  if (!value) {
    // An invalid-result error means the script ran but its value could not be returned; it is
    // flagged separately in ScriptFailure.
    const bool no_result =
        error && error->domain == WEBKIT_JAVASCRIPT_ERROR && error->code == WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT;
    (*done)(std::unexpected(ScriptFailure{error_text(error, "the script failed"), no_result}));
    return;
  }
  (*done)(value_of(value.get()));
}

// Cairo's PNG writer calls this for each chunk, and appending to the string passed as closure
// gathers the whole file.
cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// `scale`: device pixels of the snapshot per CSS pixel of the clip.
std::expected<std::string, std::string> encode_png(cairo_surface_t* shot, const std::optional<SnapshotClip>& clip,
                                                   double scale) {
  CairoSurfacePtr cropped;
  cairo_surface_t* source = shot;
  if (clip) {
    // The clip is scaled to device pixels and rounded, with at least one pixel per side: a 100.4 x
    // 0 CSS clip at scale 2 gives 201 x 1.
    const int width = std::max(1, static_cast<int>(std::lround(clip->width * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(clip->height * scale)));
    cropped.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    CairoPtr cr(cairo_create(cropped.get()));
    // Offsetting the source by the scaled clip origin paints just the clipped area at the new
    // surface's top-left; any part outside the snapshot stays transparent.
    cairo_set_source_surface(cr.get(), shot, -clip->x * scale, -clip->y * scale);
    cairo_paint(cr.get());
    source = cropped.get();
  }
  std::string png;
  if (cairo_surface_write_to_png_stream(source, append_png, &png) != CAIRO_STATUS_SUCCESS)
    return std::unexpected(std::string("the snapshot cannot be written as PNG"));
  return png;
}

// State carried from snapshot_png to on_snapshot: the clip, the view's width when the snapshot was
// asked for, and the callback.
struct SnapshotRequest {
  std::optional<SnapshotClip> clip;
  double widget_width = 0;
  SnapshotDone done;
};

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  auto request = unbox<SnapshotRequest>(data);
  GError* raw_error = nullptr;
  CairoSurfacePtr shot(webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &raw_error));
  GErrorPtr error(raw_error);
  if (!shot) {
    request->done(std::unexpected(error_text(error, "no snapshot")));
    return;
  }
  // The snapshot is in device pixels; clips come in CSS pixels of an unzoomed page.
  const int shot_width = cairo_image_surface_get_width(shot.get());
  // For example, a view 800 wide with a 1600-wide shot gives scale 2; if either width is 0 the
  // scale is 1.
  const double scale = request->widget_width > 0 && shot_width > 0 ? shot_width / request->widget_width : 1.0;
  request->done(encode_png(shot.get(), request->clip, scale));
}

}  // namespace

void run_page_script(WebKitWebView* view, const PageScript& script, ScriptDone done) {
  GVariant* arguments = nullptr;  // floating: the call takes it
  // With no string arguments null is passed, and the function gets no arguments.
  if (!script.string_args.empty()) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [name, value] : script.string_args)
      g_variant_builder_add(&builder, "{sv}", name.c_str(), g_variant_new_string(value.c_str()));
    arguments = g_variant_builder_end(&builder);
  }
  // An empty world or source URI is passed as null, meaning WebKit's default world and no URI.
  webkit_web_view_call_async_javascript_function(view, script.body.c_str(), static_cast<gssize>(script.body.size()),
                                                 arguments, script.world.empty() ? nullptr : script.world.c_str(),
                                                 script.source_uri.empty() ? nullptr : script.source_uri.c_str(),
                                                 nullptr,
                                                 on_script_finished<webkit_web_view_call_async_javascript_function_finish>,
                                                 box(std::move(done)));
}

void evaluate_page_expression(WebKitWebView* view, const std::string& script, const std::string& world,
                              ScriptDone done) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      world.empty() ? nullptr : world.c_str(), nullptr, nullptr,
                                      on_script_finished<webkit_web_view_evaluate_javascript_finish>,
                                      box(std::move(done)));
}

void snapshot_png(WebKitWebView* view, std::optional<SnapshotClip> clip, SnapshotDone done) {
  // Read when the snapshot is requested; on_snapshot divides the shot's width by it to find the
  // scale.
  const double widget_width = gtk_widget_get_allocated_width(GTK_WIDGET(view));
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_snapshot,
                               box(SnapshotRequest{clip, widget_width, std::move(done)}));
}

}  // namespace quorvane::gtk
