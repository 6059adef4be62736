// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

namespace velnor::platform {

// The layer's string: UTF-16 text, as the dialog's controls hold it.
using CString = std::u16string;

// Formats one binary64 value into UTF-16 text by a printf-style format holding a single "%.<n>f"
// or "%.<n>e" conversion, independently of the process locale. Throws std::invalid_argument for
// any other format.
CString FormatText(std::string_view format, double value);

}  // namespace velnor::platform
