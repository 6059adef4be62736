// SPDX-License-Identifier: Apache-2.0
#include "host_list.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace velnor::fleet {
namespace {

using Names = std::vector<std::string>;

// A comma separates names outside brackets and ranges inside them. The width of a range's first
// number is kept: 08-10 gives 08, 09, 10, while 9-11 starts at one digit and simply grows to 10
// and 11. Text after a bracket, even a second bracket, belongs to every name.
TEST(HostList, ExpandsSlurmsRangesKeepingTheirPadding) {
  const std::vector<std::pair<std::string, Names>> cases = {
      {"node01", {"node01"}},
      {"node[01-03]", {"node01", "node02", "node03"}},
      {"node[08-10,15],login1", {"node08", "node09", "node10", "node15", "login1"}},
      {"n[9-11]", {"n9", "n10", "n11"}},
      {"rack[1-2]-cn[07]", {"rack1-cn07", "rack2-cn07"}},
      {"a,b[1],c", {"a", "b1", "c"}},
      {"gpu[1-2].example", {"gpu1.example", "gpu2.example"}},
  };
  for (const auto& [list, names] : cases) EXPECT_EQ(expand_host_list(list), names) << list;
}

// Empty names, unbalanced or empty brackets, and ranges that run backwards or are not numbers all
// throw. The last range is well formed and is refused all the same, for its two million names.
TEST(HostList, RefusesWhatIsNoList) {
  for (const char* list : {"", "a,,b", "node[01-03", "node]1", "node[]", "node[3-1]", "node[a-b]",
                           "node[1-2000000]"}) {
    EXPECT_THROW(expand_host_list(list), std::invalid_argument) << list;
  }
}

TEST(HostList, NamesEachExpectedHostThatGaveNoRecordOnce) {
  std::vector<HostRecord> records(2);
  records[0].host_name = "node01";
  records[1].rank = 1;
  records[1].host_name = "node03";
  // node01 and node03 have records already and node02 is listed twice, so two records are added,
  // behind the existing ones and in the list's order.
  add_missing_hosts(records, {"node01", "node02", "node03", "node04", "node02"});
  ASSERT_EQ(records.size(), 4u);
  for (std::size_t i : {2u, 3u}) {
    EXPECT_EQ(records[i].rank, kNoRank);
    EXPECT_NE(records[i].status, 0);
    EXPECT_EQ(records[i].error, "velnor-fleet: not in the job");
  }
  EXPECT_EQ(records[2].host_name, "node02");
  EXPECT_EQ(records[3].host_name, "node04");
  // Its record travels in the fleet's JSON without a rank and is read back as one without.
  const Json json = record_to_json(records[2]);
  EXPECT_TRUE(json["rank"].is_null());
  EXPECT_EQ(record_from_json(json).rank, kNoRank);
}

}  // namespace
}  // namespace velnor::fleet
