#pragma once

#include <string>
#include <vector>

namespace quorvane {

// One piece of a composed prompt: the subject, or one module entry.
struct PromptPart {
  std::string kind;   // "subject", "outfit", "pose", "action" or "scene"
  std::string label;  // "Subject row 7 (Alice)" or the entry's name
  std::string text;   // the subject's body or the entry's prompt
  bool operator==(const PromptPart&) const = default;
};

// A composed prompt. Holds copies only, never references into the catalog.
struct ComposeResult {
  std::string prompt;              // every part's text, subject first, joined with one space
  std::vector<PromptPart> parts;   // the subject part, then the modules in query order
  std::string query;               // the canonical query, e.g. "7 1lvl5 2lvl3"
  bool operator==(const ComposeResult&) const = default;
};

}  // namespace quorvane
