/*
 * Checks the ways an application error is rendered: as display text, as a JSON object with code,
 * message and suggestion, and as a debug form that quotes each field as an escaped string. Both
 * the catalog kind and the invalid-input kind are covered, and a message that is not valid UTF-8
 * is replaced by a description of the failure.
 */
#include "base/app_error.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(AppError, RecordsTextAndDebugForms) {
  const auto catalog = AppError::catalog("workbook has no subjects \u2014 is this a valid prompt archive?");
  EXPECT_EQ(fmt_app_error_display(catalog), "catalog error: workbook has no subjects \u2014 is this a valid prompt archive?");
  EXPECT_EQ(serialize_app_error(catalog).dump(),
            "{\"code\":\"catalog\",\"message\":\"workbook has no subjects \u2014 is this a valid prompt archive?\","
            "\"suggestion\":null}");
  EXPECT_EQ(fmt_app_error_debug(AppError::catalog("a \"b\"")), R"(Catalog("a \"b\""))");

  const auto no_archive = invalid_input("no_archive", "no archive loaded \u2014 upload an .xlsx prompt archive first");
  EXPECT_EQ(fmt_app_error_display(no_archive), "no archive loaded \u2014 upload an .xlsx prompt archive first");
  EXPECT_EQ(app_error_to_invoke_error(AppError(no_archive)),
            "{\"code\":\"no_archive\",\"message\":\"no archive loaded \u2014 upload an .xlsx prompt archive first\","
            "\"suggestion\":null}");

  // An empty suggestion still counts as present: it gives "" and Some(""), where an absent one
  // gives null and None.
  const auto empty_suggestion = AppError::invalid("c", "m", "");
  EXPECT_EQ(serialize_app_error(empty_suggestion).dump(), R"({"code":"c","message":"m","suggestion":""})");
  EXPECT_EQ(fmt_app_error_debug(empty_suggestion), R"(InvalidInput { code: "c", message: "m", suggestion: Some("") })");
  EXPECT_TRUE(fmt_app_error_debug(no_archive).ends_with(", suggestion: None }"));
}

TEST(AppError, InvalidUtf8FallsBackToTheWritersDescription) {
  // The byte 0xff makes the message invalid UTF-8, so the reply is a bare JSON string rather than
  // the object, and the async form must give the same reply.
  const auto reply = app_error_to_invoke_error(AppError::invalid("unknown_keyword", "got `\xff`"));
  const auto parsed = nlohmann::json::parse(reply);
  ASSERT_TRUE(parsed.is_string());
  EXPECT_NE(parsed.get<std::string>().find("invalid UTF-8"), std::string::npos);
  EXPECT_EQ(async_app_error_to_invoke_error(AppError::invalid("unknown_keyword", "got `\xff`")), reply);
}

}  // namespace
}  // namespace quorvane
