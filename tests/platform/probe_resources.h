// SPDX-License-Identifier: Apache-2.0
#pragma once

// The resources of the layer's test program: one small dialog.

namespace velnor::testing {

inline constexpr int kProbeDialog = 7;
inline constexpr int kProbeText = 11;
inline constexpr int kProbeThrow = 12;
inline constexpr int kProbeCount = 13;

}  // namespace velnor::testing
