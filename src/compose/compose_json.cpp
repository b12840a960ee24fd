/*
 * Writes a composed prompt as the JSON reply text.
 */
#include "compose/compose_json.hpp"

#include <nlohmann/json.hpp>

namespace quorvane {

std::string serialize_compose_result(ComposeResult&& result) {
  const ComposeResult owned = std::move(result);
  nlohmann::ordered_json parts = nlohmann::ordered_json::array();
  for (const auto& part : owned.parts) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["kind"] = part.kind;
    object["label"] = part.label;
    object["text"] = part.text;
    parts.push_back(std::move(object));
  }
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["prompt"] = owned.prompt;
  json["parts"] = std::move(parts);
  json["query"] = owned.query;
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quorvane
