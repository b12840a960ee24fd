/*
 * Carries the page's "event" commands to the host. emit sends an event to every listener, emit_to
 * sends it to one window label, listen registers a handler and returns the host's listener id, and
 * unlisten removes a listener by its event id. Every command needs an "event" string, and the
 * payload is passed on as given.
 */
#include "shell/gtk/plugins/plugin_support.hpp"
#include "shell/gtk/plugins/plugins.hpp"

namespace quorvane::gtk {
namespace {

// A target as the page writes it: a label, or {"kind": …, "label": …}.
std::optional<std::string> target_label(const nlohmann::json& target) {
  // A bare string is the label itself; an object must carry a string "label", and any other member
  // is ignored.
  if (target.is_string()) return target.get<std::string>();
  if (target.is_object())
    if (auto label = target.find("label"); label != target.end() && label->is_string())
      return label->get<std::string>();
  return std::nullopt;
}

// Events between the page and the back end.
class EventPlugin final : public HostedPlugin {
 public:
  std::string name() const override { return "event"; }
  bool invoke(PluginCall& call) override {
    const std::string& cmd = call.command;
    // Unknown commands return false before any argument is checked, so they are not refused as
    // malformed.
    if (cmd != "emit" && cmd != "emit_to" && cmd != "listen" && cmd != "unlisten") return false;
    PluginArgs args(call.args, name(), cmd);
    auto event = args.string("event");
    if (!args) return refuse(call, args);
    const nlohmann::json& payload = args.raw("payload");

    if (cmd == "emit") {
      host_->emit_event(*event, payload);
      call.reply.resolve(nullptr);
    } else if (cmd == "emit_to") {
      auto label = target_label(args.raw("target"));
      if (!label) {
        args.refuse("target", "a window label");
        return refuse(call, args);
      }
      host_->emit_event(*event, payload, *label);
      call.reply.resolve(nullptr);
    } else if (cmd == "listen") {
      auto handler = args.integer<std::uint32_t>("handler");
      if (!args) return refuse(call, args);
      std::string label = call.window_label;
      // An empty target or "Any" keeps the calling window's label; a target of {"label": "main"}
      // registers the handler for "main".
      if (auto t = target_label(args.raw("target")); t && !t->empty() && *t != "Any") label = *t;
      call.reply.resolve(host_->add_listener(label, *event, *handler));
    } else {
      auto id = args.integer<std::uint32_t>("eventId");
      if (!args) return refuse(call, args);
      host_->remove_listener(*event, *id);
      call.reply.resolve(nullptr);
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_event_plugin() { return std::make_unique<EventPlugin>(); }

}  // namespace quorvane::gtk
