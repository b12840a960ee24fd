/*
 * Does path arithmetic for the page's "path" commands and maps the API's numbered base directories
 * to GLib's user locations. Results go through normalized, which works on text only. resolve reads
 * the working directory and base 11 reads the /proc link of the executable; nothing here creates,
 * opens or checks files.
 */
#include <algorithm>
#include <filesystem>

#include <glib.h>

#include "shell/app_config.hpp"
#include "shell/app_data_dir.hpp"
#include "shell/gtk/plugins/plugin_support.hpp"
#include "shell/gtk/plugins/plugins.hpp"

namespace quorvane::gtk {
namespace {

namespace fs = std::filesystem;

// Base directories by the numbers the page-side API uses.
std::optional<fs::path> base_directory(int which, const AppConfig& config) {
  // When GLib has no such special directory set, the result is nothing, which the caller reports
  // as an unknown path.
  auto user_dir = [](GUserDirectory d) -> std::optional<fs::path> {
    const char* p = g_get_user_special_dir(d);
    return p ? std::optional<fs::path>(p) : std::nullopt;
  };
  const fs::path home = g_get_home_dir();
  const std::string& id = config.identity.identifier;
  switch (which) {
    case 1: return user_dir(G_USER_DIRECTORY_MUSIC);
    case 2: return fs::path(g_get_user_cache_dir());
    case 3: return fs::path(g_get_user_config_dir());
    // Bases 4 and 5 share the user data directory, and bases 14 and 15 share the application data
    // directory.
    case 4:
    case 5: return fs::path(g_get_user_data_dir());
    case 6: return user_dir(G_USER_DIRECTORY_DOCUMENTS);
    case 7: return user_dir(G_USER_DIRECTORY_DOWNLOAD);
    case 8: return user_dir(G_USER_DIRECTORY_PICTURES);
    case 9: return user_dir(G_USER_DIRECTORY_PUBLIC_SHARE);
    case 10: return user_dir(G_USER_DIRECTORY_VIDEOS);
    case 11: {
      std::error_code ec;
      // Base 11 is the directory of the running executable; if the link cannot be read, the result
      // is nothing.
      fs::path exe = fs::read_symlink("/proc/self/exe", ec);
      if (ec) return std::nullopt;
      return exe.parent_path();
    }
    case 12: return fs::path(g_get_tmp_dir());
    case 13: return fs::path(g_get_user_config_dir()) / id;
    case 14:
    case 15: {
      auto dir = resolve_user_app_data_dir(id);
      return dir ? std::optional(*dir) : std::nullopt;
    }
    case 16: return fs::path(g_get_user_cache_dir()) / id;
    case 17: return fs::path(g_get_user_data_dir()) / id / "logs";
    case 18: return user_dir(G_USER_DIRECTORY_DESKTOP);
    case 19: return home / ".local" / "bin";
    case 20: return fs::path(g_get_user_data_dir()) / "fonts";
    case 21: return home;
    case 22: return fs::path(g_get_user_runtime_dir());
    case 23: return user_dir(G_USER_DIRECTORY_TEMPLATES);
    default: return std::nullopt;
  }
}

std::optional<std::vector<std::string>> string_list(PluginArgs& args, std::string_view key) {
  const nlohmann::json* list = args.array(key);
  if (list == nullptr) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& v : *list) {
    // The first entry that is not text refuses the whole list.
    if (!v.is_string()) {
      args.refuse(key, "a list of strings");
      return std::nullopt;
    }
    out.push_back(v.get<std::string>());
  }
  return out;
}

// Lexical normalisation that keeps a trailing separator out and an empty result as ".".
std::string normalized(const fs::path& p) {
  // For example, "a/./b/../c/" becomes "a/c/" and then "a/c", "/" stays "/", and an empty path
  // becomes ".".
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? "." : s;
}

// Path arithmetic on the page's behalf; nothing here touches the file system.
class PathPlugin final : public HostedPlugin {
 public:
  std::string name() const override { return "path"; }
  bool invoke(PluginCall& call) override {
    const std::string& cmd = call.command;
    PluginArgs args(call.args, name(), cmd);
    if (cmd == "basename") {
      auto p = args.string("path");
      auto ext = args.string_or("ext", std::nullopt);
      if (!args) return refuse(call, args);
      std::string base = fs::path(normalized(*p)).filename().string();
      // The suffix is cut only when the name is longer than it: "file.txt" with ".txt" gives
      // "file", but ".txt" stays as it is.
      if (ext && base.ends_with(*ext) && base != *ext) base.resize(base.size() - ext->size());
      call.reply.resolve(base);
    } else if (cmd == "dirname") {
      auto p = args.string("path");
      if (!args) return refuse(call, args);
      fs::path parent = fs::path(normalized(*p)).parent_path();
      // A bare name has no parent and gives "."; "/a" gives "/".
      call.reply.resolve(parent.empty() ? "." : parent.string());
    } else if (cmd == "extname") {
      auto p = args.string("path");
      if (!args) return refuse(call, args);
      // extension() keeps the dot, so "b.tar.gz" gives ".gz" and the reply "gz". A dotfile such as
      // ".bashrc" has no extension and is refused.
      std::string ext = fs::path(*p).extension().string();
      if (ext.empty())
        call.reply.refuse("path " + *p + " has no extension");
      else
        call.reply.resolve(ext.substr(1));
    } else if (cmd == "is_absolute") {
      auto p = args.string("path");
      if (!args) return refuse(call, args);
      call.reply.resolve(fs::path(*p).is_absolute());
    } else if (cmd == "normalize") {
      auto p = args.string("path");
      if (!args) return refuse(call, args);
      call.reply.resolve(normalized(*p));
    } else if (cmd == "join" || cmd == "resolve") {
      auto parts = string_list(args, "paths");
      if (!args) return refuse(call, args);
      std::error_code ec;
      // If the working directory cannot be read, current_path returns an empty path, so resolve
      // then gives a relative result.
      fs::path out = cmd == "resolve" ? fs::current_path(ec) : fs::path();
      // Empty parts are skipped, and an absolute part replaces everything before it: ["a", "/b",
      // "c"] gives "/b/c".
      for (const auto& part : *parts)
        if (!part.empty()) out /= part;
      call.reply.resolve(normalized(out));
    } else if (cmd == "resolve_directory") {
      auto which = args.integer<int>("directory");
      auto rel = args.string_or("path", std::nullopt);
      if (!args) return refuse(call, args);
      auto base = base_directory(*which, host_->config());
      if (!base) {
        call.reply.refuse("unknown path");
        return true;
      }
      fs::path out = *base;
      if (rel && !rel->empty()) {
        fs::path r(*rel);
        // Any ".." component is refused, even one that stays inside the base (such as "x/../y");
        // "." components pass.
        if (r.is_absolute() || std::any_of(r.begin(), r.end(), [](const fs::path& c) { return c == ".."; })) {
          call.reply.refuse("path " + *rel + " leaves the base directory");
          return true;
        }
        out /= r;
      }
      call.reply.resolve(normalized(out));
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_path_plugin() { return std::make_unique<PathPlugin>(); }

}  // namespace quorvane::gtk
