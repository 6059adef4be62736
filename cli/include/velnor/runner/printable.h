// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

namespace velnor::cli {

// Returns the text with every control character written as an escape (\n, \r, \t, \xHH, or
// \uHHHH for a C1 control), and every byte that is no part of a UTF-8 character as \xHH, so
// that an echoed argument stays on one line and cannot drive the terminal.
std::string printable(std::string_view text);

}  // namespace velnor::cli
