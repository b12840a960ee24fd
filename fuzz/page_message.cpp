// One page message through the router, as the bridge delivers it: parsing, the permission check,
// a plug-in that reads its arguments with the typed readers, and an application command. Nothing
// may throw out of it, every message is answered exactly once, and every answer is JSON text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/page_message.hpp"
#include "shell/plugin_args.hpp"
#include "shell/router.hpp"
#include "support/fuzz_check.hpp"

namespace {

using quorvane::fuzz::require;
using nlohmann::json;

// Reads every kind of argument the plug-ins read, then answers what it read or the refusal.
class ArgumentsPlugin final : public quorvane::Plugin {
 public:
  std::string name() const override { return "args"; }
  bool invoke(quorvane::PluginCall& call) override {
    if (call.command != "read") return false;
    quorvane::PluginArgs args(call.args, name(), call.command);
    json read = json::object();
    read["flag"] = args.boolean_or("flag", false);
    read["n"] = args.integer_or<int>("n", 0);
    read["x"] = args.number_or("x", 0);
    read["s"] = args.string_or("s", "").value_or("");
    read["rid"] = args.integer_or<std::uint32_t>("rid", 0);
    if (const json* list = args.array("list", false)) read["list"] = list->size();
    quorvane::PluginArgs options = args.object("options");
    read["multiple"] = options.boolean_or("multiple", false);
    if (const json* filters = options.array("filters", false)) read["filters"] = filters->size();
    read["raw"] = args.raw("value");
    if (!args) {
      require(!args.refusal().empty(), "a refusal has a text");
      call.reply.refuse(args.refusal());
    } else {
      call.reply.resolve(std::move(read));
    }
    return true;
  }
};

struct Fixture {
  quorvane::PermissionSet permissions;
  quorvane::PluginList plugins;
  quorvane::RequestRouter router;

  static quorvane::PermissionSet granted() {
    quorvane::PermissionSet set;
    set.allowed.push_back({"plugin:args|read", {quorvane::PermissionGrant{quorvane::ExecutionContext::Local, {"main"}, {}}}});
    return set;
  }
  static quorvane::PluginList with_plugin() {
    quorvane::PluginList list;
    list.push_back(std::make_unique<ArgumentsPlugin>());
    return list;
  }
  static bool echo(quorvane::CommandRequest& request) {
    if (request.command != "echo") return false;
    if (auto* value = std::get_if<json>(&request.payload))
      request.reply.resolve(*value);
    else
      request.reply.resolve(json(std::get<quorvane::RawBytes>(request.payload).bytes));
    return true;
  }

  Fixture() : permissions(granted()), plugins(with_plugin()), router(permissions, plugins, echo, nullptr, "quorvane://localhost") {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto parsed = quorvane::parse_page_message(text);
  if (!parsed) require(parsed.error() == "malformed request", "a message that is not a request is malformed");

  int answers = 0;
  std::string answer;
  for (const char* origin : {"quorvane://localhost", "https://elsewhere"}) {
    answers = 0;
    fixture.router.route({"main", origin}, text, [&](quorvane::ReplyOutcome outcome) {
      ++answers;
      answer = std::move(outcome.json);
    });
    require(answers == 1, "a message is answered exactly once");
    require(json::accept(answer), "an answer is JSON text");
  }
  return 0;
}
