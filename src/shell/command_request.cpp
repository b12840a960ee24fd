/*
 * Builds the refusal text for an unknown command, for example "Command foo not found".
 */
#include "shell/command_request.hpp"

namespace quorvane {

std::string command_not_found_text(std::string_view name) {
  std::string text = "Command ";
  text += name;
  text += " not found";
  return text;
}

}  // namespace quorvane
