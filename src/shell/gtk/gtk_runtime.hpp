#pragma once

// Everything of the GTK backend in one include, for the plug-in files.
#include "shell/gtk/app_handle.hpp"
#include "shell/gtk/file_dialogs.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/runtime.hpp"
#include "shell/gtk/window.hpp"
