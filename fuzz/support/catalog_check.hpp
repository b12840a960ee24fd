#pragma once

#include "base/app_error.hpp"
#include "catalog/model.hpp"

namespace quorvane::fuzz {

// What the workbook reader promises about its result, whatever the workbook: a failure is a
// Catalog error whose record can be written as JSON; a catalog has subjects, every entry has the
// texts it was kept for, sits under its own key, and all texts can be sent to the page as JSON.
void check_load_result(Result<PromptCatalog>&& loaded);

}  // namespace quorvane::fuzz
