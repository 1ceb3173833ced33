// SPDX-License-Identifier: MIT
// The error shape of the file layers: a Result tells a value from an error, and an error made
// from a system code keeps the code beside its words.
#include "platform/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/files.h"

namespace velmora::platform {
namespace {

TEST(Result, HoldsAValueOrAnError) {
  Result<std::string> value(std::string("chapter"));
  ASSERT_TRUE(value.ok());
  EXPECT_TRUE(static_cast<bool>(value));
  EXPECT_EQ(value.value(), "chapter");

  const Result<std::string> failed(Error{ENOENT, "cannot open it"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, ENOENT);
  EXPECT_EQ(failed.error().text, "cannot open it");

  const Result<void> done;
  EXPECT_TRUE(done.ok());
  const Result<void> refused(Error{0, "read-only"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, 0);
  EXPECT_EQ(refused.error().text, "read-only");
}

TEST(Result, AFileFailureKeepsTheCodeAndTheWordsOfErrorText) {
  const Error error = FileFailure("cannot open it", EACCES);
  EXPECT_EQ(error.code, EACCES);
  EXPECT_EQ(error.text, ErrorText("cannot open it", EACCES));
  EXPECT_NE(error.text.find("cannot open it"), std::string::npos);
}

}  // namespace
}  // namespace velmora::platform
