#include "catalog/xlsx/package.hpp"

#include <algorithm>
#include <utility>

#include "catalog/xlsx/xml_part.hpp"

namespace quorvane::xlsx {

namespace {

// Every sheet and every other part a relationship leads to is a part of the archive, so a list
// longer than the archive's entries is not a workbook's (and would only cost time). Each
// relationship is handed to `take` while its attributes are at hand; nothing is held here. What
// `take` says is wrong with it refuses the workbook.
template <class Take>
class RelationshipsHandler : public XmlHandler {
 public:
  RelationshipsHandler(std::uint64_t max_count, Take take) : max_count_(max_count), take_(std::move(take)) {}

  void start(std::string_view name, const char** attributes) {
    if (name != "Relationship") return;
    const char* mode = attribute(attributes, "TargetMode");
    if (mode && std::string_view(mode) == "External") return;
    const char* id = attribute(attributes, "Id");
    const char* type = attribute(attributes, "Type");
    const char* target = attribute(attributes, "Target");
    if (!id || !type || !target) return fail("relationship without Id, Type or Target");
    if (++count_ > max_count_) return fail("more relationships than parts in the archive");
    if (std::string refusal = take_(std::string_view(id), std::string_view(type), std::string_view(target));
        !refusal.empty()) {
      refuse(std::move(refusal));
    }
  }
  void end(std::string_view) {}
  void text(std::string_view) {}

 private:
  std::uint64_t max_count_;
  std::uint64_t count_ = 0;
  Take take_;
};

// Finds, for each sheet name asked for, the relationship id of the first sheet listed under it.
class WorkbookHandler : public XmlHandler {
 public:
  WorkbookHandler(std::uint64_t max_count, std::span<const std::string_view> wanted)
      : max_count_(max_count), wanted_(wanted), ids_(wanted.size()), listed_(wanted.size(), false) {}

  void start(std::string_view name, const char** attributes) {
    if (name != "sheet") return;
    const char* sheet_name = attribute(attributes, "name");
    const char* id = attribute(attributes, "id");
    if (!sheet_name || !id) return fail("sheet without name or relationship");
    if (++count_ > max_count_) return fail("more sheets than parts in the archive");
    const std::string_view listed_name(sheet_name);
    for (std::size_t i = 0; i < wanted_.size(); ++i) {
      if (!listed_[i] && wanted_[i] == listed_name) {
        listed_[i] = true;
        ids_[i] = id;
      }
    }
  }
  void end(std::string_view) {}
  void text(std::string_view) {}

  bool listed(std::size_t i) const { return listed_[i]; }
  const std::string& id(std::size_t i) const { return ids_[i]; }

 private:
  std::uint64_t max_count_;
  std::uint64_t count_ = 0;
  std::span<const std::string_view> wanted_;
  std::vector<std::string> ids_;
  std::vector<bool> listed_;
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

// Real part names are tens of bytes: those of the workbooks measured (the test fixtures and the
// template writer's) take 26 at most, and the longest that spreadsheet programs give their parts
// ("xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels") about 50. Every part the reader opens is
// found by resolving a relationship's target against its workbook part's folder; a name past this
// is no workbook's, and is refused before any of that work.
constexpr std::size_t kMaxPartName = 1024;

// Why the part `target` names, resolved as `resolved`, is refused; empty when it is not.
std::string check_part_name(std::string_view target, std::string_view resolved) {
  const std::size_t length = std::max(target.size(), resolved.size());
  if (length <= kMaxPartName) return {};
  return "a relationship names a part in " + std::to_string(length) + " bytes, more than the " +
         std::to_string(kMaxPartName) + " a part's name may take";
}

template <class Take>
std::expected<void, std::string> read_relationships(ZipArchive& archive, std::string_view rels_part,
                                                    MemoryBudget& budget, Take take) {
  RelationshipsHandler<Take> handler(archive.entry_count(), std::move(take));
  return parse_part(archive, rels_part, handler, budget);
}

}  // namespace

PartFolder::PartFolder(std::string_view part) {
  const auto slash = part.rfind('/');
  std::string_view folder = slash == std::string_view::npos ? std::string_view() : part.substr(0, slash);
  while (!folder.empty()) {
    const auto next = folder.find('/');
    segments_.push_back(folder.substr(0, next));
    if (next == std::string_view::npos) break;
    folder.remove_prefix(next + 1);
  }
}

std::string PartFolder::resolve(std::string_view target) const {
  std::vector<std::string_view> segments;
  std::string_view rest = target;
  if (rest.starts_with('/')) {
    rest.remove_prefix(1);
  } else {
    segments = segments_;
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

std::string resolve_part_path(std::string_view source_part, std::string_view target) {
  return PartFolder(source_part).resolve(target);
}

std::expected<PackageLayout, std::string> read_package_layout(ZipArchive& archive,
                                                              std::span<const std::string_view> wanted,
                                                              MemoryBudget& budget) {
  std::string workbook_part;
  bool found = false;  // the first such relationship counts
  auto root = read_relationships(archive, "_rels/.rels", budget,
                                 [&](std::string_view, std::string_view type, std::string_view target) {
                                   if (found || !type_is(type, "officeDocument")) return std::string();
                                   found = true;
                                   // Checked before it is resolved: resolving costs its length.
                                   if (auto refusal = check_part_name(target, {}); !refusal.empty()) return refusal;
                                   workbook_part = resolve_part_path("", target);
                                   return std::string();
                                 });
  if (!root) return std::unexpected(root.error());
  if (workbook_part.empty()) return std::unexpected("no workbook part in the package");

  WorkbookHandler workbook(archive.entry_count(), wanted);
  if (auto parsed = parse_part(archive, workbook_part, workbook, budget); !parsed) return std::unexpected(parsed.error());

  PackageLayout layout;
  layout.sheets.resize(wanted.size());
  std::vector<bool> resolved(wanted.size(), false);
  bool shared_strings_found = false;
  bool styles_found = false;
  const PartFolder folder(workbook_part);
  // Only the parts kept are resolved, each once: the first relationship of a kind or an id counts.
  const auto keep = [&](std::string& part, std::string_view target) {
    if (auto refusal = check_part_name(target, {}); !refusal.empty()) return refusal;
    part = folder.resolve(target);
    return check_part_name(target, part);
  };
  auto relationships = read_relationships(
      archive, rels_part_of(workbook_part), budget,
      [&](std::string_view id, std::string_view type, std::string_view target) {
        std::string refusal;
        if (!shared_strings_found && type_is(type, "sharedStrings")) {
          shared_strings_found = true;
          refusal = keep(layout.shared_strings, target);
        } else if (!styles_found && type_is(type, "styles")) {
          styles_found = true;
          refusal = keep(layout.styles, target);
        }
        for (std::size_t i = 0; i < wanted.size() && refusal.empty(); ++i) {
          if (!resolved[i] && workbook.listed(i) && workbook.id(i) == id) {
            resolved[i] = true;
            refusal = keep(layout.sheets[i].part, target);
          }
        }
        return refusal;
      });
  if (!relationships) return std::unexpected(relationships.error());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    // A sheet whose relationship is missing stays listed; reading it reports the gap.
    layout.sheets[i].name = wanted[i];
    layout.sheets[i].listed = workbook.listed(i);
  }
  return layout;
}

}  // namespace quorvane::xlsx
