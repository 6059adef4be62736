// SPDX-License-Identifier: Apache-2.0
// The program's resources: the main dialog's template, the program icon, the version block and
// the marker that the program lays itself out for high-resolution screens.

#include "velnor/platform/resources.h"

#include "resource_ids.h"

namespace velnor::platform {
namespace {

using app::kResourceLanguage;

constexpr std::uint32_t kStaticStyle = 0x50020000;  // WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT
constexpr std::uint32_t kButtonStyle =
    0x50010000;  // WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON

constexpr DialogItemTemplate kBenchmarkDialogItems[] = {
    {ControlKind::kStatic, app::IDC_MFLOPS, u"Mflop/s:", 7, 18, 192, 8, kStaticStyle, 0},
    {ControlKind::kPushButton, app::IDC_RUN_BENCHMARK, u"Run benchmark", 7, 62, 84, 14,
     kButtonStyle, 0},
    {ControlKind::kStatic, app::IDC_TIME, u"Time:", 7, 28, 192, 8, kStaticStyle, 0},
    {ControlKind::kStatic, app::IDC_NORM_RES, u"Norm Res:", 7, 39, 192, 8, kStaticStyle, 0},
    {ControlKind::kStatic, app::IDC_PRECISION, u"Precision:", 7, 49, 192, 8, kStaticStyle, 0},
};

constexpr DialogTemplate kDialogs[] = {{
    .id = app::IDD_BENCHMARK_DIALOG,
    .language = kResourceLanguage,
    .style = 0x90C00040,     // WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT
    .ex_style = 0x80040000,  // WS_EX_CAPTIONOKBTN | WS_EX_APPWINDOW
    .x = 0,
    .y = 0,
    .cx = 206,
    .cy = 169,
    .menu = u"",
    .window_class = u"",
    .caption = u"velnor",
    .point_size = 8,
    .typeface = u"MS Sans Serif",
    .items = kBenchmarkDialogItems,
}};

constexpr IconResource kIcons[] = {
    {app::IDI_PROGRAM, kResourceLanguage, ":/velnor/velnor.ico"},
};

// The development environment's unfilled texts, kept as they were: they name nobody.
constexpr VersionString kVersionStrings[] = {
    {u"CompanyName", u"TODO: <Company name>"},
    {u"FileDescription", u"TODO: <File description>"},
    {u"FileVersion", u"1.0.0.1"},
    {u"InternalName", u"velnor.exe"},
    {u"LegalCopyright", u"TODO: (c) <Company name>.  All rights reserved."},
    {u"OriginalFilename", u"velnor.exe"},
    {u"ProductName", u"TODO: <Product name>"},
    {u"ProductVersion", u"1.0.0.1"},
};

constexpr VersionInfo kVersion{
    .id = 1,
    .language = kResourceLanguage,
    .file_version = {1, 0, 0, 1},
    .product_version = {1, 0, 0, 1},
    .file_os = 4,    // 32-bit Windows
    .file_type = 1,  // application
    .file_flags = 0,
    .string_table = u"041904e3",
    .strings = kVersionStrings,
    .translation = {0x0419, 1251},
};

// The program sizes itself from the real font at the screen's scale; the shell must not scale it.
constexpr WordResource kWords[] = {
    {u"CEUX", u"HI_RES_AWARE", kResourceLanguage, 1},
};

}  // namespace

const ResourceTable program_resources{kDialogs, kIcons, &kVersion, kWords};

}  // namespace velnor::platform
