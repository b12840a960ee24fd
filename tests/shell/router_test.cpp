// The guarded request path without a window: message parsing, argument reading, routing.
#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/app_handle.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/page_message.hpp"
#include "shell/plugin_args.hpp"
#include "shell/router.hpp"

namespace quorvane {
namespace {

using nlohmann::json;

// Arguments become a JSON payload, and a missing "args" yields an empty object. A "bytes" array
// yields a RawBytes payload instead of JSON.
TEST(PageMessage, ReadsCommandsArgumentsAndBytes) {
  auto plain = parse_page_message(R"({"cmd":"compose_query","args":{"query":"7 1/5"}})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->command, "compose_query");
  EXPECT_EQ(std::get<json>(plain->payload), json({{"query", "7 1/5"}}));

  auto no_args = parse_page_message(R"({"cmd":"archive_status"})");
  ASSERT_TRUE(no_args);
  EXPECT_EQ(std::get<json>(no_args->payload), json::object());

  auto bytes = parse_page_message(R"({"cmd":"x","bytes":[0,1,255]})");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::get<RawBytes>(bytes->payload).bytes, (std::vector<std::uint8_t>{0, 1, 255}));
}

TEST(PageMessage, BytesThatAreNotAllIntegersFrom0To255MakeTheMessageMalformed) {
  // One bad element anywhere spoils the message; none is dropped or folded into range.
  for (const char* bytes : {R"(["a"])", "[{}]", "[256]", "[-1]", "[1.5]", "[1.0]", "[null]", "[[1]]", "[true]",
                            R"("abc")", "{}", "null", "5", "[18446744073709551615]", "[-9223372036854775808]",
                            "[0, 1, 255, {}]", R"([{}, 1])", "[1, 2, 256]", "[255, -1]", "[0, 1e300]"}) {
    // Each candidate is spliced into an otherwise valid message, so only the "bytes" value decides
    // the outcome. The list covers non-numbers, values past 0 and 255, fractions, 1.0, the ends of
    // the 64-bit ranges and a bad element following good ones.
    auto parsed = parse_page_message(std::string(R"({"cmd":"archive_status","bytes":)") + bytes + "}");
    ASSERT_FALSE(parsed) << bytes;
    EXPECT_EQ(parsed.error(), "malformed request") << bytes;
  }
  // An empty array is still a valid byte payload of zero bytes.
  auto empty = parse_page_message(R"({"cmd":"x","bytes":[]})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(std::get<RawBytes>(empty->payload).bytes.empty());
}

TEST(PageMessage, WhatIsNotARequestIsMalformed) {
  // A nesting 100,000 levels deep must come back as an ordinary malformed result, like the other
  // inputs.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  for (std::string text : {std::string("not json"), std::string("[]"), std::string("\"cmd\""), std::string("{}"),
                           std::string(R"({"cmd":5})"), std::string(R"({"cmd":null})"), std::string(""),
                           std::string(R"({"cmd":"x","args":)") + deep + "}", std::string("{\"cmd\":\"\xff\"}")}) {
    auto parsed = parse_page_message(text);
    // The substring keeps failure output short when the deep input is the one that fails.
    ASSERT_FALSE(parsed) << text.substr(0, 40);
    EXPECT_EQ(parsed.error(), "malformed request");
  }
}

// Each typed read either returns the value or records a refusal. The object stays true until its
// first refusal, and the refusal text names the plug-in, the command, the key path and what was
// expected.
TEST(PluginArgs, AnswersTypedValuesAndRefusesTheFirstMismatchByName) {
  const json args = {{"flag", true}, {"n", 7}, {"f", 2.0}, {"half", 2.5}, {"s", "x"}, {"list", {1}},
                     {"options", {{"multiple", "x"}}}, {"neg", -3}, {"nothing", nullptr}};
  {
    PluginArgs a(args, "p", "c");
    EXPECT_EQ(a.boolean("flag"), true);
    EXPECT_EQ(a.integer<int>("n"), 7);
    // An integral double such as 2.0 reads as the integer 2, while "half" (2.5) is refused below.
    EXPECT_EQ(a.integer<int>("f"), 2);  // the page's numbers are doubles
    EXPECT_EQ(a.string("s"), "x");
    EXPECT_NE(a.array("list"), nullptr);
    EXPECT_EQ(a.boolean_or("absent", true), true);
    // A null value counts as absent for the _or readers, so the fallback comes back without a
    // refusal.
    EXPECT_EQ(a.boolean_or("nothing", false), false);
    EXPECT_EQ(a.integer_or<int>("absent", 9), 9);
    EXPECT_EQ(a.number_or("n", 0.0), 7.0);
    EXPECT_TRUE(a) << a.refusal();
  }
  struct Case {
    std::function<void(PluginArgs&)> read;
    std::string refusal;
  };
  // The stated range comes from the target type: -3 read as uint32_t is refused with 0 to
  // 4294967295. Nested reads report the dotted path, as in options.multiple.
  const std::vector<Case> cases = {
      {[](PluginArgs& a) { a.boolean("s"); }, "invalid args `s` for command `c` of plug-in p: expected a boolean"},
      {[](PluginArgs& a) { a.boolean("absent"); }, "invalid args `absent` for command `c` of plug-in p: expected a boolean"},
      {[](PluginArgs& a) { a.integer<int>("half"); },
       "invalid args `half` for command `c` of plug-in p: expected an integer from -2147483648 to 2147483647"},
      {[](PluginArgs& a) { a.integer<std::uint32_t>("neg"); },
       "invalid args `neg` for command `c` of plug-in p: expected an integer from 0 to 4294967295"},
      {[](PluginArgs& a) { a.integer_or<int>("s", 0); },
       "invalid args `s` for command `c` of plug-in p: expected an integer from -2147483648 to 2147483647"},
      {[](PluginArgs& a) { a.string_or("n", "d"); }, "invalid args `n` for command `c` of plug-in p: expected a string"},
      {[](PluginArgs& a) { a.object("options").boolean_or("multiple", false); },
       "invalid args `options.multiple` for command `c` of plug-in p: expected a boolean"},
      {[](PluginArgs& a) { a.object("s"); }, "invalid args `s` for command `c` of plug-in p: expected an object"},
      {[](PluginArgs& a) { a.array("s"); }, "invalid args `s` for command `c` of plug-in p: expected an array"},
      // The first refusal is the one kept.
      {[](PluginArgs& a) {
         // The number read fails first; the boolean read that follows also fails, but its message
         // does not replace the first.
         a.number("s");
         a.boolean("n");
       },
       "invalid args `s` for command `c` of plug-in p: expected a number"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh PluginArgs, so one case's refusal cannot satisfy the next case's
    // check.
    PluginArgs a(args, "p", "c");
    c.read(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(a.refusal(), c.refusal);
  }
  // Arguments that are not an object hold no keys.
  const json list = json::array({1});
  PluginArgs not_object(list, "p", "c");
  // On non-object arguments an optional read just returns its fallback and stays true, while the
  // required read at 110 records a refusal.
  EXPECT_EQ(not_object.string_or("s", std::nullopt), std::nullopt);
  EXPECT_TRUE(not_object);
  EXPECT_EQ(not_object.string("s"), std::nullopt);
  EXPECT_FALSE(not_object);
}

// A plug-in whose commands misbehave in the ways a guard has to catch.
class TroublePlugin final : public Plugin {
 public:
  std::string name() const override { return "trouble"; }
  // "json" throws the JSON library's own exception through at() on a missing key. "twice" answers
  // twice, and returning false means the command is unknown to the plug-in.
  bool invoke(PluginCall& call) override {
    if (call.command == "throw") throw std::runtime_error("boom");
    if (call.command == "json") (void)call.args.at("missing").get<int>();
    if (call.command == "keep") {
      // Moving the reply out leaves the router nothing to answer, and the test answers kept_
      // itself at 207.
      kept_ = std::move(call.reply);
      return true;
    }
    if (call.command == "twice") {
      call.reply.resolve(1);
      call.reply.resolve(2);
      return true;
    }
    return false;
  }
  Reply kept_;
};

// Collects every outcome its sink receives, so a test can count how many times one request was
// answered.
struct Answered {
  std::vector<ReplyOutcome> outcomes;
  Reply::Sink sink() {
    // The sink keeps a pointer to this Answered, which therefore must outlive any Reply that holds
    // the sink.
    return [this](ReplyOutcome o) { outcomes.push_back(std::move(o)); };
  }
};

// Every listed command gets the same grant: Local context for the label "main" that the page
// source carries. "plugin:trouble|denied" is left out, and ghost is granted though no such plug-in
// is registered.
PermissionSet trouble_permissions() {
  PermissionSet set;
  for (const char* c : {"plugin:trouble|throw", "plugin:trouble|json", "plugin:trouble|keep", "plugin:trouble|twice",
                        "plugin:trouble|absent", "plugin:ghost|x"})
    set.allowed.push_back({c, {PermissionGrant{ExecutionContext::Local, {"main"}, {}}}});
  std::sort(set.allowed.begin(), set.allowed.end(), [](auto& a, auto& b) { return a.key < b.key; });
  return set;
}

TEST(RequestRouter, EveryRequestIsAnsweredOnceAndNothingEscapes) {
  PluginList plugins;
  plugins.push_back(std::make_unique<TroublePlugin>());
  auto* trouble = static_cast<TroublePlugin*>(plugins.front().get());
  const PermissionSet permissions = trouble_permissions();
  // Stands in for the application's own commands: an exception is turned into a rejection, and
  // false means no such command.
  CommandHandler handler = [](CommandRequest& request) {
    if (request.command == "throws") throw std::logic_error("inside");
    if (request.command == "echo") {
      request.reply.resolve(std::get<json>(request.payload));
      return true;
    }
    return false;
  };
  // The final argument is the page's origin. Application commands from any other origin are
  // refused, as the "other" case shows.
  RequestRouter router(permissions, plugins, handler, nullptr, "quorvane://localhost");
  const RequestSource page{"main", "quorvane://localhost"};
  const RequestSource other{"main", "https://example.com"};

  struct Case {
    RequestSource source;
    std::string message;
    bool resolved;
    std::string json;
  };
  // The cases show the order of checks. Parsing comes first, so [300] fails even for a granted
  // command. Next, application commands are checked against the origin and plug-in commands
  // against the ACL. After that a missing plug-in is reported, and a registered one returning
  // false gives "not found".
  const std::vector<Case> cases = {
      {page, "garbage", false, R"("malformed request")"},
      {page, R"({"cmd":"echo","args":{"a":1}})", true, R"({"a":1})"},
      {page, R"({"cmd":"echo","bytes":[1,{}]})", false, R"("malformed request")"},
      {page, R"({"cmd":"plugin:trouble|twice","bytes":[300]})", false, R"("malformed request")"},
      {page, R"({"cmd":"throws"})", false, R"("Command throws failed: inside")"},
      {page, R"({"cmd":"nope"})", false, R"("Command nope not found")"},
      {other, R"({"cmd":"echo"})", false, R"("Command echo not allowed from origin https://example.com")"},
      {page, R"({"cmd":"plugin:trouble|throw"})", false, R"("Command plugin:trouble|throw failed: boom")"},
      {page, R"({"cmd":"plugin:trouble|twice"})", true, "1"},
      {page, R"({"cmd":"plugin:trouble|absent"})", false, R"("Command plugin:trouble|absent not found")"},
      {page, R"({"cmd":"plugin:trouble|denied"})", false, R"("Command plugin:trouble|denied not allowed by ACL")"},
      {other, R"({"cmd":"plugin:trouble|twice"})", false, R"("Command plugin:trouble|twice not allowed by ACL")"},
      {page, R"({"cmd":"plugin:ghost|x"})", false, R"("plugin ghost not found")"},
  };
  for (const auto& c : cases) {
    Answered answered;
    router.route(c.source, c.message, answered.sink());
    // Exactly one outcome: a request left unanswered would show zero, and a doubled answer would
    // show two.
    ASSERT_EQ(answered.outcomes.size(), 1u) << c.message;
    EXPECT_EQ(answered.outcomes[0].resolved, c.resolved) << c.message;
    EXPECT_EQ(answered.outcomes[0].json, c.json) << c.message;
  }

  // A JSON library exception names its own fault.
  Answered typed;
  router.route(page, R"({"cmd":"plugin:trouble|json"})", typed.sink());
  ASSERT_EQ(typed.outcomes.size(), 1u);
  // Only the prefix is fixed; the rest is the library's own exception text.
  EXPECT_TRUE(typed.outcomes[0].json.starts_with(R"("Command plugin:trouble|json failed: [json.exception)"));

  // A reply kept for later is answered when it is used, once.
  Answered later;
  router.route(page, R"({"cmd":"plugin:trouble|keep"})", later.sink());
  // "keep" returned true without answering, so nothing has reached the sink yet. Of the two later
  // resolves, only the first arrives.
  EXPECT_TRUE(later.outcomes.empty());
  trouble->kept_.resolve("done");
  trouble->kept_.resolve("again");
  ASSERT_EQ(later.outcomes.size(), 1u);
  EXPECT_EQ(later.outcomes[0].json, R"("done")");
}

// Scheme and host are compared without regard to case. A port or userinfo changes the origin, and
// a request for a new window is refused even for the page itself.
TEST(NavigationPolicy, OnlyTheEmbeddedPageMayBeShown) {
  const std::string_view page = "quorvane://localhost";
  struct Case {
    std::string uri;
    NavigationKind kind;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"quorvane://localhost/", NavigationKind::Load, true},
      {"quorvane://localhost/index.html?x#y", NavigationKind::Load, true},
      {"QUORVANE://LOCALHOST/", NavigationKind::Load, true},
      // What dropping a file on the window asks for.
      {"file:///tmp/dropped.txt", NavigationKind::Load, false},
      {"https://example.com/", NavigationKind::Load, false},
      {"quorvane://evil/", NavigationKind::Load, false},
      {"quorvane://localhost:8080/", NavigationKind::Load, false},
      {"quorvane://localhost@evil/", NavigationKind::Load, false},
      {"about:blank", NavigationKind::Load, false},
      {"data:text/html,<p>x</p>", NavigationKind::Load, false},
      {"javascript:alert(1)", NavigationKind::Load, false},
      {"", NavigationKind::Load, false},
      {"quorvane://localhost/", NavigationKind::NewWindow, false},
  };
  for (const auto& c : cases) {
    auto refusal = refuse_navigation(c.uri, c.kind, page);
    EXPECT_EQ(!refusal.has_value(), c.allowed) << c.uri;
  }
  // The refusal text ends with the URI that was refused.
  EXPECT_EQ(refuse_navigation("file:///tmp/dropped.txt", NavigationKind::Load, page),
            "refused to leave the embedded page for file:///tmp/dropped.txt");
  // origin_of lowercases the scheme and host and keeps the non-default port. A file URL has no
  // origin.
  EXPECT_EQ(origin_of("https://Example.COM:8443/a"), "https://example.com:8443");
  EXPECT_EQ(origin_of("file:///tmp/x"), std::nullopt);
}

}  // namespace
}  // namespace quorvane
