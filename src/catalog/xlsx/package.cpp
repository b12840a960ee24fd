#include "catalog/xlsx/package.hpp"

#include "catalog/xlsx/xml_part.hpp"

#include <unordered_map>

namespace quorvane::xlsx {

namespace {

struct Relationship {
  std::string id;
  std::string type;
  std::string target;
};

// Every sheet and every other part a relationship leads to is a part of the archive, so a list
// longer than the archive's entries is not a workbook's (and would only cost time and memory).
class RelationshipsHandler : public XmlHandler {
 public:
  explicit RelationshipsHandler(std::uint64_t max_count) : max_count_(max_count) {}
  std::vector<Relationship> relationships;

  void start(std::string_view name, const char** attributes) {
    if (name != "Relationship") return;
    const char* mode = attribute(attributes, "TargetMode");
    if (mode && std::string_view(mode) == "External") return;
    const char* id = attribute(attributes, "Id");
    const char* type = attribute(attributes, "Type");
    const char* target = attribute(attributes, "Target");
    if (!id || !type || !target) return fail("relationship without Id, Type or Target");
    if (relationships.size() >= max_count_) return fail("more relationships than parts in the archive");
    relationships.push_back({id, type, target});
  }
  void end(std::string_view) {}
  void text(std::string_view) {}

 private:
  std::uint64_t max_count_;
};

class WorkbookHandler : public XmlHandler {
 public:
  struct Sheet {
    std::string name;
    std::string relationship;
  };
  explicit WorkbookHandler(std::uint64_t max_count) : max_count_(max_count) {}
  std::vector<Sheet> sheets;

  void start(std::string_view name, const char** attributes) {
    if (name != "sheet") return;
    const char* sheet_name = attribute(attributes, "name");
    const char* id = attribute(attributes, "id");
    if (!sheet_name || !id) return fail("sheet without name or relationship");
    if (sheets.size() >= max_count_) return fail("more sheets than parts in the archive");
    sheets.push_back({sheet_name, id});
  }
  void end(std::string_view) {}
  void text(std::string_view) {}

 private:
  std::uint64_t max_count_;
};

bool type_is(std::string_view type, std::string_view last_segment) {
  return type.size() > last_segment.size() && type.ends_with(last_segment) &&
         type[type.size() - last_segment.size() - 1] == '/';
}

std::string rels_part_of(std::string_view part) {
  const auto slash = part.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
  const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return std::string(folder) + "_rels/" + std::string(file) + ".rels";
}

std::expected<std::vector<Relationship>, std::string> read_relationships(ZipArchive& archive,
                                                                         std::string_view rels_part) {
  RelationshipsHandler handler(archive.entry_count());
  if (auto parsed = parse_part(archive, rels_part, handler); !parsed) return std::unexpected(parsed.error());
  return std::move(handler.relationships);
}

}  // namespace

std::string resolve_part_path(std::string_view source_part, std::string_view target) {
  std::vector<std::string_view> segments;
  std::string_view rest = target;
  if (rest.starts_with('/')) {
    rest.remove_prefix(1);
  } else {
    std::string_view folder = source_part.substr(0, source_part.rfind('/') == std::string_view::npos
                                                        ? 0
                                                        : source_part.rfind('/'));
    while (!folder.empty()) {
      const auto slash = folder.find('/');
      segments.push_back(folder.substr(0, slash));
      if (slash == std::string_view::npos) break;
      folder.remove_prefix(slash + 1);
    }
  }
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string path;
  for (const auto segment : segments) {
    if (!path.empty()) path += '/';
    path += segment;
  }
  return path;
}

std::expected<PackageLayout, std::string> read_package_layout(ZipArchive& archive) {
  auto root = read_relationships(archive, "_rels/.rels");
  if (!root) return std::unexpected(root.error());
  std::string workbook_part;
  for (const auto& relationship : *root) {
    if (type_is(relationship.type, "officeDocument")) {
      workbook_part = resolve_part_path("", relationship.target);
      break;
    }
  }
  if (workbook_part.empty()) return std::unexpected("no workbook part in the package");

  WorkbookHandler workbook(archive.entry_count());
  if (auto parsed = parse_part(archive, workbook_part, workbook); !parsed) return std::unexpected(parsed.error());
  auto relationships = read_relationships(archive, rels_part_of(workbook_part));
  if (!relationships) return std::unexpected(relationships.error());

  PackageLayout layout;
  for (const auto& relationship : *relationships) {
    if (type_is(relationship.type, "sharedStrings")) {
      layout.shared_strings = resolve_part_path(workbook_part, relationship.target);
    } else if (type_is(relationship.type, "styles")) {
      layout.styles = resolve_part_path(workbook_part, relationship.target);
    }
  }
  // The first relationship of an id counts; a workbook may list any number of sheets.
  std::unordered_map<std::string_view, std::string_view> targets;
  targets.reserve(relationships->size());
  for (const auto& relationship : *relationships) targets.try_emplace(relationship.id, relationship.target);
  for (auto& sheet : workbook.sheets) {
    std::string part;
    if (const auto target = targets.find(sheet.relationship); target != targets.end()) {
      part = resolve_part_path(workbook_part, target->second);
    }
    // A sheet whose relationship is missing stays listed; reading it reports the gap.
    layout.sheets.push_back({std::move(sheet.name), std::move(part)});
  }
  return layout;
}

}  // namespace quorvane::xlsx
