#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace quorvane {

// The one error type of the back end. `Catalog` reports a failed step (files, workbook, settings,
// data directory, lock, URLs); `InvalidInput` a request that cannot be served as asked.
struct AppError {
  struct Catalog {
    std::string message;
    bool operator==(const Catalog&) const = default;
  };
  struct InvalidInput {
    std::string code;
    std::string message;
    std::optional<std::string> suggestion;
    bool operator==(const InvalidInput&) const = default;
  };

  std::variant<Catalog, InvalidInput> value;

  static AppError catalog(std::string message) { return AppError{Catalog{std::move(message)}}; }
  static AppError invalid(std::string code, std::string message,
                          std::optional<std::string> suggestion = std::nullopt) {
    return AppError{InvalidInput{std::move(code), std::move(message), std::move(suggestion)}};
  }

  bool is_catalog() const { return std::holds_alternative<Catalog>(value); }
  // "catalog" for every Catalog error, the own code otherwise.
  std::string_view code() const;
  std::string_view message() const;
  const std::optional<std::string>* suggestion() const;

  bool operator==(const AppError&) const = default;
};

template <class T>
using Result = std::expected<T, AppError>;

// An InvalidInput without suggestion from two fixed texts.
AppError invalid_input(std::string_view code, std::string_view message);
// An InvalidInput without suggestion whose message the caller has just formatted.
AppError invalid_input_owned(std::string_view code, std::string message);

// "catalog error: {message}" for Catalog, the message alone for InvalidInput.
std::string fmt_app_error_display(const AppError& error);
// Catalog("…") or InvalidInput { code: "…", message: "…", suggestion: None | Some("…") }.
std::string fmt_app_error_debug(const AppError& error);

// The error record {code, message, suggestion} as a JSON object value.
nlohmann::ordered_json serialize_app_error(const AppError& error);
// The record as a value, or the JSON writer's description of why it cannot be written
// (a message holding invalid UTF-8).
std::expected<nlohmann::ordered_json, std::string> app_error_to_value(AppError&& error);

// The compact JSON text of a failed command's error value: the record, or a JSON string holding
// the writer's failure description.
std::string app_error_to_invoke_error(AppError&& error);
std::string async_app_error_to_invoke_error(AppError&& error);

}  // namespace quorvane
