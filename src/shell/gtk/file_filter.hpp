#pragma once

#include <gtk/gtk.h>

#include "shell/app_handle.hpp"

namespace quorvane::gtk {

// A new GTK file filter (a floating reference) named after `filter`, showing the files whose
// names end in "." and one of its extensions in any letter case, so "REPORT.XLSX" passes an
// "xlsx" filter; the extension "*" shows every file. Plain glob patterns, so a file-chooser
// portal applies the filter too.
GtkFileFilter* new_file_filter(const FileFilter& filter);

}  // namespace quorvane::gtk
