// SPDX-License-Identifier: Apache-2.0
#include "probe_resources.h"

#include "velnor/platform/resources.h"

namespace velnor::platform {
namespace {

using namespace velnor::testing;

// Defines the program's resource table with a single dialog, one static text and two push buttons,
// under ids shared through the header so that tests can find the controls.
constexpr std::uint32_t kStatic = 0x50020000;
constexpr std::uint32_t kButton = 0x50010000;

// Count starts at x 60, past Throw's right edge at 4 + 50 = 54.
constexpr DialogItemTemplate kItems[] = {
    {ControlKind::kStatic, kProbeText, u"template text", 4, 4, 100, 8, kStatic, 0},
    {ControlKind::kPushButton, kProbeThrow, u"Throw", 4, 20, 50, 14, kButton, 0},
    {ControlKind::kPushButton, kProbeCount, u"Count", 60, 20, 50, 14, kButton, 0},
};

constexpr DialogTemplate kDialogs[] = {{kProbeDialog, 1033, 0x90C00040, 0, 0, 0, 120, 40, u"", u"",
                                        u"probe", 8, u"MS Sans Serif", kItems}};

}  // namespace

const ResourceTable program_resources{kDialogs, {}, nullptr, {}};

}  // namespace velnor::platform
