/*
 * Implements AppError's accessors and its text forms: the display form, a debug form, and the
 * {code, message, suggestion} record that becomes a failed command's error text. The invoke path
 * moves the error in and builds the record. It then test-writes the record to catch invalid UTF-8,
 * and if that fails it returns a JSON string holding the writer's description instead.
 */
#include "base/app_error.hpp"

namespace quorvane {

std::string_view AppError::code() const {
  if (const auto* input = std::get_if<InvalidInput>(&value)) return input->code;
  return "catalog";
}

std::string_view AppError::message() const {
  return std::visit([](const auto& v) -> std::string_view { return v.message; }, value);
}

// A pointer lets a Catalog error, which has no suggestion field, answer null. That differs from an
// InvalidInput whose optional suggestion is empty.
const std::optional<std::string>* AppError::suggestion() const {
  if (const auto* input = std::get_if<InvalidInput>(&value)) return &input->suggestion;
  return nullptr;
}

AppError invalid_input(std::string_view code, std::string_view message) {
  return AppError::invalid(std::string(code), std::string(message));
}

AppError invalid_input_owned(std::string_view code, std::string message) {
  return AppError::invalid(std::string(code), std::move(message));
}

std::string fmt_app_error_display(const AppError& error) {
  if (const auto* c = std::get_if<AppError::Catalog>(&error.value)) return "catalog error: " + c->message;
  // The variant has two alternatives, so a non-Catalog error is always InvalidInput and this get
  // cannot throw.
  return std::get<AppError::InvalidInput>(error.value).message;
}

namespace {
// Debug form quotes texts the way a developer reads them: escaped, never throwing.
std::string debug_quote(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

std::string fmt_app_error_debug(const AppError& error) {
  if (const auto* c = std::get_if<AppError::Catalog>(&error.value)) return "Catalog(" + debug_quote(c->message) + ")";
  const auto& input = std::get<AppError::InvalidInput>(error.value);
  std::string out = "InvalidInput { code: " + debug_quote(input.code) + ", message: " + debug_quote(input.message) +
                    ", suggestion: ";
  out += input.suggestion ? "Some(" + debug_quote(*input.suggestion) + ")" : std::string("None");
  out += " }";
  return out;
}

nlohmann::ordered_json serialize_app_error(const AppError& error) {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["code"] = std::string(error.code());
  record["message"] = std::string(error.message());
  const auto* suggestion = error.suggestion();
  // A Catalog error and an InvalidInput without suggestion both give null, e.g.
  // {"code":"catalog","message":"…","suggestion":null}.
  record["suggestion"] = (suggestion && suggestion->has_value()) ? nlohmann::ordered_json(**suggestion) : nullptr;
  return record;
}

std::expected<nlohmann::ordered_json, std::string> app_error_to_value(AppError&& error) {
  AppError owned = std::move(error);
  auto record = serialize_app_error(owned);
  try {
    (void)record.dump();  // the writer refuses texts that are not valid UTF-8
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return record;
}

std::string app_error_to_invoke_error(AppError&& error) {
  auto value = app_error_to_value(std::move(error));
  if (value) return value->dump();
  // The fallback is written with replacement, so this function always yields text: here a quoted
  // string describing the failure.
  return nlohmann::json(value.error()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Produces the same text as the synchronous path.
std::string async_app_error_to_invoke_error(AppError&& error) { return app_error_to_invoke_error(std::move(error)); }

}  // namespace quorvane
