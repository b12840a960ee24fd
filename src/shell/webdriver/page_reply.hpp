#pragma once

#include <string>
#include <string_view>

#include "shell/webdriver/errors.hpp"

namespace quorvane::webdriver {

// A JSON value kept as the text it came in. Values from the page travel this way to the client,
// so their objects keep the page's key order instead of being sorted by a round through a map.
struct JsonText {
  std::string text;
};

// Reads the reply text of the page-side script: on success the value's own JSON text (checked to
// be JSON, otherwise untouched), else the page's error.
WdResult<JsonText> read_page_reply(std::string_view reply);

}  // namespace quorvane::webdriver
