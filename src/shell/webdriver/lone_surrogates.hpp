#pragma once

#include <string>
#include <string_view>

namespace quorvane::webdriver {

// A JSON text whose strings may hold a lone UTF-16 surrogate escape ("\ud800"), as JavaScript's
// and Python's JSON writers produce for such strings, with each of those escapes made "\ufffd":
// no UTF-8 text can carry a lone surrogate, so the JSON reader refuses the text as written.
// Escapes are found by walking the text once, so "\\ud800" (an escaped backslash) stays as it is.
std::string with_lone_surrogates_replaced(std::string_view text);

}  // namespace quorvane::webdriver
