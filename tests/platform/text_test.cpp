// SPDX-License-Identifier: Apache-2.0
#include "velnor/platform/text.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velnor::platform {
namespace {

TEST(FormatText, FormatsOneValueIntoUtf16) {
  EXPECT_EQ(FormatText("Precision: %.8e", 0x1p-52), u"Precision: 2.22044605e-16");
  EXPECT_EQ(FormatText("Время: %.4f", 2.0), u"Время: 2.0000");  // UTF-8 text becomes UTF-16
  EXPECT_THROW(FormatText("Mflop/s: %d", 1.0), std::invalid_argument);
}

}  // namespace
}  // namespace velnor::platform
