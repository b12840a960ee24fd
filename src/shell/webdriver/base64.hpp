#pragma once

#include <string>
#include <string_view>

namespace quorvane::webdriver {

// Standard base64 with "=" padding.
std::string base64_encode(std::string_view bytes);

}  // namespace quorvane::webdriver
