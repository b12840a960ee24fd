// The WebDriver server's host for a real WebKitGTK web view, under Xvfb.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../support/shell_harness.hpp"
#include "shell/gtk/webkit_view_host.hpp"

namespace quorvane::gtk {
namespace {

using namespace std::chrono_literals;
using testing::spin_for;
using testing::spin_until;
using webdriver::WdResult;

class WebKitViewHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    window_ = gtk_offscreen_window_new();
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    host_.emplace([this] { return view_; }, [] { return WdResult<webdriver::WindowRect>(webdriver::WindowRect{}); });
  }
  void TearDown() override {
    host_.reset();
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  bool load(const char* html) {
    webkit_web_view_load_html(view_, html, "about:blank");
    return spin_until([&] { return !webkit_web_view_is_loading(view_); }, 20s);
  }

  // Starts a call; the returned slot fills when the host answers.
  std::shared_ptr<std::optional<WdResult<std::string>>> call(const std::string& body) {
    auto slot = std::make_shared<std::optional<WdResult<std::string>>>();
    host_->call_function(body, "{}", [slot](WdResult<std::string> r) { *slot = std::move(r); });
    return slot;
  }

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::optional<WebKitViewHost> host_;
};

TEST_F(WebKitViewHostTest, AScriptCallEndsWhenANavigationReplacesItsDocument) {
  ASSERT_TRUE(load("<p>first</p>"));
  auto answered = call("return document.body.textContent;");
  ASSERT_TRUE(spin_until([&] { return answered->has_value(); }, 20s));
  ASSERT_TRUE(answered->value().has_value()) << answered->value().error().message;
  EXPECT_EQ(answered->value().value(), "first");

  // The old document's promise is dropped unsettled when the new document commits; WebKit never
  // answers such a call, so without the host's own watch it would wait out the client's timeout.
  auto pending = call("return await new Promise(() => {});");
  spin_for(300ms);
  EXPECT_FALSE(pending->has_value());
  webkit_web_view_load_html(view_, "<p>second</p>", "about:blank");
  ASSERT_TRUE(spin_until([&] { return pending->has_value(); }, 10s)) << "the call was never answered";
  ASSERT_FALSE(pending->value().has_value());
  EXPECT_EQ(pending->value().error().error, "javascript error");

  ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(view_); }, 20s));
  auto after = call("return document.body.textContent;");
  ASSERT_TRUE(spin_until([&] { return after->has_value(); }, 20s));
  ASSERT_TRUE(after->value().has_value()) << after->value().error().message;
  EXPECT_EQ(after->value().value(), "second");
}

TEST_F(WebKitViewHostTest, CallsMadeWhileALoadIsUnderWayAreAnsweredByTheNewDocument) {
  ASSERT_TRUE(load("<p>first</p>"));
  for (const char* text : {"second", "third", "fourth"}) {
    webkit_web_view_load_html(view_, (std::string("<p>") + text + "</p>").c_str(), "about:blank");
    auto answered = call("return document.body.textContent;");
    ASSERT_TRUE(spin_until([&] { return answered->has_value(); }, 20s)) << "the call was never answered";
    ASSERT_TRUE(answered->value().has_value()) << answered->value().error().message;
    EXPECT_EQ(answered->value().value(), text);
  }
}

}  // namespace
}  // namespace quorvane::gtk
