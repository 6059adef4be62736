// SPDX-License-Identifier: Apache-2.0
#include "velnor/platform/text.h"

#include <gtest/gtest.h>

namespace velnor::platform {
namespace {

// Compares conversions of ASCII, Cyrillic, empty and malformed input with UTF-16 literals.
TEST(FromUtf8, GivesTheSameTextInUtf16) {
  EXPECT_EQ(FromUtf8("Precision: 2.22044605e-16"), u"Precision: 2.22044605e-16");
  EXPECT_EQ(FromUtf8("Время: 2.0000"), u"Время: 2.0000");
  EXPECT_EQ(FromUtf8(""), u"");
  // The literal is split because b is a hex digit and would extend the \xff escape.
  EXPECT_EQ(FromUtf8("a\xff"
                     "b"),
            u"a\ufffdb");  // no UTF-8
}

}  // namespace
}  // namespace velnor::platform
