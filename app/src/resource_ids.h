// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace velnor::app {

// Every resource of the program is stored under Russian (0x0419).
inline constexpr int kResourceLanguage = 1049;

inline constexpr int IDD_BENCHMARK_DIALOG = 102;
inline constexpr int IDI_PROGRAM = 128;

inline constexpr int IDC_RUN_BENCHMARK = 1000;
inline constexpr int IDC_MFLOPS = 1001;
inline constexpr int IDC_TIME = 1002;
inline constexpr int IDC_NORM_RES = 1003;
inline constexpr int IDC_PRECISION = 1004;

}  // namespace velnor::app
