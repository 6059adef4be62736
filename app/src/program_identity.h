// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "velnor/platform/startup.h"

namespace velnor::app {

// The desktop file app/resources/org.velnor.velnor.desktop, and where to go without a display.
inline constexpr platform::ProgramIdentity kProgramIdentity{
    .desktop_file_name = "org.velnor.velnor",
    .without_display = "velnor-bench runs the benchmark without one",
};

}  // namespace velnor::app
