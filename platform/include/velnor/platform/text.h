// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

namespace velnor::platform {

// The layer's string: UTF-16 text, as the dialog's controls hold it.
using CString = std::u16string;

// Returns UTF-8 text as the layer's string; a byte that is no UTF-8 becomes U+FFFD.
CString FromUtf8(std::string_view text);

}  // namespace velnor::platform
