// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <string>

#include "velnor/platform/command_target.h"
#include "velnor/platform/dialog.h"

namespace velnor::platform {
namespace {

// Checks how a command finds its handler through chained message maps. BaseTarget maps clicks on a
// range of ids, DerivedTarget lays its own rows over that map, and each handler appends its word
// to `called`, so the string shows which handler ran and that no second one did. The table test
// sends pairs of id and code through OnCmdMsg and compares both the result and the string, while
// the dialog test sends a plain CDialog the ids of its standard buttons.
class BaseTarget : public CCmdTarget {
 public:
  std::string called;

 protected:
  void OnBase() { called += "base "; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BaseTarget, CCmdTarget)
ON_CONTROL_RANGE(BN_CLICKED, 10, 12, OnBase)
END_MESSAGE_MAP()

class DerivedTarget : public BaseTarget {
 protected:
  void OnDerived() { called += "derived "; }
  void OnOtherCode() { called += "other-code "; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DerivedTarget, BaseTarget)
ON_BN_CLICKED(11, OnDerived)
ON_CONTROL_RANGE(5, 20, 29, OnOtherCode)
END_MESSAGE_MAP()

struct RouteCase {
  int id;
  int code;
  bool handled;
  const char* called;
};

TEST(MessageMap, RoutesByCodeAndIdRangeAndFallsThroughToTheBase) {
  const RouteCase cases[] = {
      {11, BN_CLICKED, true, "derived "},  // the derived row wins over the base's range
      {10, BN_CLICKED, true, "base "},     // range ends reach the base map
      {12, BN_CLICKED, true, "base "},
      {9, BN_CLICKED, false, ""},
      {13, BN_CLICKED, false, ""},
      {20, 5, true, "other-code "},
      {29, 5, true, "other-code "},
      {25, BN_CLICKED, false, ""},  // right range, wrong notification code
      {11, 5, false, ""},
  };
  for (const RouteCase& c : cases) {
    // Handlers append to `called`, so each case needs a fresh target or it would see words from
    // the case before.
    DerivedTarget target;
    EXPECT_EQ(target.OnCmdMsg(c.id, c.code), c.handled) << "id " << c.id << " code " << c.code;
    EXPECT_EQ(target.called, c.called) << "id " << c.id << " code " << c.code;
  }
}

TEST(MessageMap, ADialogWithoutRowsOfItsOwnStillHandlesOkAndCancel) {
  CDialog dialog(0);
  EXPECT_TRUE(dialog.OnCmdMsg(IDOK, BN_CLICKED));
  EXPECT_TRUE(dialog.OnCmdMsg(IDCANCEL, BN_CLICKED));
  EXPECT_FALSE(dialog.OnCmdMsg(IDCANCEL + 1, BN_CLICKED));
}

}  // namespace
}  // namespace velnor::platform
