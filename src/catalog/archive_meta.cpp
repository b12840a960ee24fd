/*
 * Reads and writes an ArchiveMeta record in three shapes: text decoded piece by piece through a
 * JsonReader, a parsed nlohmann::json value, and the exact text written to disk. The streaming
 * decoder accepts either an object with both fields in any order or a two-element array of name
 * then time. parse_archive_meta_text adds the rule that nothing but white space may follow the
 * record. Failures raised in this file end with the same ", expected struct ArchiveMeta" suffix
 * built by invalid(); reader errors are passed on unchanged.
 */
#include "catalog/archive_meta.hpp"

#include <array>
#include <charconv>

#include "catalog/strict_json.hpp"

namespace quorvane {

namespace {

// Field names used both when writing the value form and when matching keys in the decoders.
constexpr std::string_view kOriginalName = "originalName";
constexpr std::string_view kImportedAt = "importedAt";

// Appends the common suffix, so invalid("empty input") yields "empty input, expected struct
// ArchiveMeta".
std::unexpected<std::string> invalid(std::string_view what) {
  return std::unexpected(std::string(what) + ", expected " + std::string(archive_meta_expecting()));
}

void append_json_string(std::string& out, std::string_view text) {
  constexpr std::string_view hex = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += hex[static_cast<unsigned char>(c) >> 4];
          out += hex[static_cast<unsigned char>(c) & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Decodes the members of an object whose '{' the caller has already consumed, leaving the reader
// behind the '}'. Keys may come in any order and unknown keys are skipped whole through
// skip_value. Each known key may appear only once and both must be present, so {} fails with
// "missing field originalName".
std::expected<ArchiveMeta, std::string> read_object_form(JsonReader& reader) {
  ArchiveMeta meta;
  bool have_name = false;
  bool have_time = false;
  reader.skip_white_space();
  if (!reader.consume('}')) {
    while (true) {
      reader.skip_white_space();
      auto key = reader.read_string();
      if (!key) return std::unexpected(key.error());
      reader.skip_white_space();
      if (!reader.consume(':')) return invalid("missing ':' after a key");
      reader.skip_white_space();
      if (*key == kOriginalName) {
        if (have_name) return invalid("duplicate field originalName");
        auto name = reader.read_string();
        if (!name) return std::unexpected(name.error());
        meta.originalName = std::move(*name);
        have_name = true;
      } else if (*key == kImportedAt) {
        if (have_time) return invalid("duplicate field importedAt");
        auto time = reader.read_unsigned();
        if (!time) return std::unexpected(time.error());
        meta.importedAt = *time;
        have_time = true;
      } else if (auto skipped = reader.skip_value(); !skipped) {
        return std::unexpected(skipped.error());
      }
      // After a member only ',' or '}' may follow; a ',' loops back to read the next key.
      reader.skip_white_space();
      if (reader.consume(',')) continue;
      if (reader.consume('}')) break;
      return invalid("expected ',' or '}'");
    }
  }
  if (!have_name) return invalid("missing field originalName");
  if (!have_time) return invalid("missing field importedAt");
  return meta;
}

// Decodes the rest of an array whose '[' is consumed: exactly a string, then an unsigned number.
// Checking for ']' first gives [] its own message. ["a"] fails at the missing comma and ["a",1,2]
// at the missing ']'.
std::expected<ArchiveMeta, std::string> read_array_form(JsonReader& reader) {
  ArchiveMeta meta;
  reader.skip_white_space();
  if (reader.peek() == ']') return invalid("empty array");
  auto name = reader.read_string();
  if (!name) return std::unexpected(name.error());
  meta.originalName = std::move(*name);
  reader.skip_white_space();
  if (!reader.consume(',')) return invalid("array of one element");
  reader.skip_white_space();
  auto time = reader.read_unsigned();
  if (!time) return std::unexpected(time.error());
  meta.importedAt = *time;
  reader.skip_white_space();
  if (!reader.consume(']')) return invalid("array of more than two elements");
  return meta;
}

// Accepts an unsigned integer, or a signed integer greater than zero. Floating-point values such
// as 1.5, strings and any other type fail.
std::expected<std::uint64_t, std::string> imported_at_of(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // The JSON parser stores a number as signed only when its text has a minus sign, and folds -0
  // into a signed 0: a signed zero is minus zero, as negative as -1. Only a value built in code
  // holds a signed number above zero.
  if (value.is_number_integer() && value.get<std::int64_t>() > 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return invalid("importedAt is not an unsigned integer");
}

}  // namespace

std::string_view archive_meta_expecting() { return "struct ArchiveMeta"; }

// nlohmann::json objects keep their keys sorted, so the value lists importedAt before originalName
// whatever the order of assignment.
nlohmann::json archive_meta_to_value(const ArchiveMeta& meta) {
  nlohmann::json value = nlohmann::json::object();
  value[std::string(kImportedAt)] = meta.importedAt;
  value[std::string(kOriginalName)] = meta.originalName;
  return value;
}

// Builds the text by hand so its layout is fixed. For example, {"a.xlsx", 5} gives four lines:
// "{", then "  "importedAt": 5,", then "  "originalName": "a.xlsx"", then "}". The 24-byte buffer
// holds the 20 digits of the largest uint64.
std::string archive_meta_file_text(const ArchiveMeta& meta) {
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), meta.importedAt).ptr;
  std::string text = "{\n  \"importedAt\": ";
  text.append(digits.data(), end);
  text += ",\n  \"originalName\": ";
  append_json_string(text, meta.originalName);
  text += "\n}";
  return text;
}

// Skips leading white space and chooses the form from the first character. The reader is left
// right after the record, and any trailing text is for the caller to judge.
std::expected<ArchiveMeta, std::string> archive_meta_from_json(JsonReader& reader) {
  reader.skip_white_space();
  if (reader.at_end()) return invalid("empty input");
  if (reader.consume('{')) return read_object_form(reader);
  if (reader.consume('[')) return read_array_form(reader);
  return invalid("neither an object nor an array");
}

// Decodes the whole input as one record. A record followed by anything but white space fails with
// "trailing characters after the record"; decoder errors are returned unchanged.
std::expected<ArchiveMeta, std::string> parse_archive_meta_text(std::string_view bytes) {
  JsonReader reader(bytes);
  auto meta = archive_meta_from_json(reader);
  if (!meta) return meta;
  reader.skip_white_space();
  if (!reader.at_end()) return invalid("trailing characters after the record");
  return meta;
}

// Checks the value form field by field, name before time, so a value missing both fields reports
// originalName. Keys other than the two are ignored.
std::expected<ArchiveMeta, std::string> archive_meta_from_value(const nlohmann::json& object) {
  if (!object.is_object()) return invalid("not an object");
  const auto name = object.find(kOriginalName);
  if (name == object.end()) return invalid("missing field originalName");
  if (!name->is_string()) return invalid("originalName is not a string");
  const auto time = object.find(kImportedAt);
  if (time == object.end()) return invalid("missing field importedAt");
  auto imported_at = imported_at_of(*time);
  if (!imported_at) return std::unexpected(imported_at.error());
  return ArchiveMeta{name->get<std::string>(), *imported_at};
}

// Reads element 0 as the name and element 1 as the time. A three-element array fails with "array
// of 3 elements, expected struct ArchiveMeta".
std::expected<ArchiveMeta, std::string> archive_meta_from_array_value(const nlohmann::json& array) {
  if (!array.is_array()) return invalid("not an array");
  if (array.size() != 2) return invalid("array of " + std::to_string(array.size()) + " elements");
  if (!array[0].is_string()) return invalid("originalName is not a string");
  auto imported_at = imported_at_of(array[1]);
  if (!imported_at) return std::unexpected(imported_at.error());
  return ArchiveMeta{array[0].get<std::string>(), *imported_at};
}

}  // namespace quorvane
