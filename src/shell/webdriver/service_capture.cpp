// Commands: screenshots of the page and of an element, printing.
#include "shell/webdriver/service.hpp"

#include "base/base64.hpp"

namespace quorvane::webdriver {

// Snapshots the whole view (no clip) and returns the PNG bytes as a base64 JSON string.
WdResult<Value> WebDriverService::take_screenshot(Call&) {
  auto png = bridge_->snapshot_png(std::nullopt, options_.operation_timeout);
  if (!png) return std::unexpected(png.error());
  return Json(base64_encode(*png));
}

WdResult<Value> WebDriverService::take_element_screenshot(Call& call) {
  // Asks the page for the element's rectangle with scroll set. The parameter at index 1 is the
  // :eid segment.
  auto rect_text = element_atom("viewRect", call.params[1], Json{{"scroll", true}});
  if (!rect_text) return std::unexpected(rect_text.error());
  const Json rect = Json::parse(rect_text->text, nullptr, false);
  // A reply that is not an object, or that has a missing or non-numeric field, reads that field as
  // 0. Such a reply therefore ends as "no visible area" instead of failing to parse.
  auto number = [&rect](const char* key) {
    const auto it = rect.is_object() ? rect.find(key) : rect.end();
    return it != rect.end() && it->is_number() ? it->get<double>() : 0.0;
  };
  ViewRect clip{number("x"), number("y"), number("width"), number("height")};
  // Example: a width of 0.5 or a height of 0 fails here, before any snapshot is taken.
  if (clip.width < 1 || clip.height < 1) {
    return std::unexpected(WdError{"unable to capture screen", "the element has no visible area"});
  }
  auto png = bridge_->snapshot_png(clip, options_.operation_timeout);
  if (!png) return std::unexpected(png.error());
  return Json(base64_encode(*png));
}

WdResult<Value> WebDriverService::print_page(Call&) {
  return std::unexpected(WdError::unsupported("printing is not supported"));
}

}  // namespace quorvane::webdriver
