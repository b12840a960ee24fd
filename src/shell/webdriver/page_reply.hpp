#pragma once

#include <string>
#include <string_view>

#include "shell/reply.hpp"
#include "shell/webdriver/errors.hpp"

namespace quorvane::webdriver {

// Values from the page travel to the client as their own JSON text (see shell/reply.hpp).
using quorvane::JsonText;

// Reads the reply text of the page-side script: on success the value's own JSON text (checked to
// be JSON, otherwise untouched), else the page's error.
WdResult<JsonText> read_page_reply(std::string_view reply);

}  // namespace quorvane::webdriver
