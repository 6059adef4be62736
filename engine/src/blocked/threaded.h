// SPDX-License-Identifier: Apache-2.0
#pragma once

// The blocked factorisation on a team of threads, with the classic bits for any number of them.
//
// The steps go in groups, each factored by member 0 alone, so the pivot searches and exchanges
// keep the classic order. Applying a group to the columns right of it is split into ranges of
// whole column tiles, each range taken by one member through every stage of the group: the
// exchanges, the own rows, the rows below. An element therefore receives the same updates in the
// same order whoever applies them; only which member applies which tile changes.
//
// Look-ahead: the next group's columns take the current group first, shared among all members;
// member 0 waits for the last of them and factors them while the others go straight on to the
// rest of the current group, and member 0 joins them when done. The ranges are handed out one at
// a time and shrink as the columns run out, so a member that finishes early takes the next, and
// none waits long at the end of a group.
//
// Include this after every standard header, as classic/lu.h.

#include <atomic>
#include <cstdint>
#include <thread>

#include "blocked/apply.h"
#include "blocked/factorisation.h"
#include "blocked/group.h"
#include "blocked/packing.h"
#include "blocked/team.h"
#include "blocked/workspace.h"

namespace velnor::detail {

template <class K>
class ThreadedFactorisation {
 public:
  using Apply = GroupApplication<K>;
  using Pack = Packing<K>;
  static constexpr std::int32_t kTileRows = K::kTileRows;

  ThreadedFactorisation(const LuTarget& target, BlockedTeam& team)
      : t_(target),
        team_(team),
        panel_(target, team.workspace<K>(0)),
        groups_(group_count(target.n)) {}

  // Whether more than one member can share the work: the matrix must be cut into groups.
  static bool worth_threads(const LuTarget& t, const BlockedTeam& team) {
    return team.threads() > 1 && t.n <= team.capacity() && group_count(t.n) > 1;
  }

  // Performs every step on the team; returns the indicator of the steps before the last.
  std::int32_t factor() {
    auto job = [this](std::int32_t member) { run_member(member); };
    team_.members().run(job);
    return panel_.indicator();
  }

 private:
  // Groups of at most 120 steps, half the one-thread width: member 0 factors each group's columns
  // alone, and at the end of a group the others wait for it, so a narrower group shortens the
  // longest path. Measured against 96, 160 and 240 on 4 and 8 threads at orders 1000 to 3500.
  static constexpr std::int32_t kGroupSteps = 120;
  static std::int32_t group_count(std::int32_t n) { return (n + kGroupSteps - 1) / kGroupSteps; }

  std::int32_t group_start(std::int32_t g) const {
    return BlockedFactorisation<K>::group_start(0, t_.n, groups_, g);
  }

  // Member 0 factors group g's columns and plans the group's application.
  void factor_group(std::int32_t g) {
    VELNOR_GROUP_FACTOR_LAP();
    const std::int32_t g0 = group_start(g);
    const std::int32_t g1 = group_start(g + 1);
    panel_.factor_columns(g0, g1);
    plans_[g & 1] = plan_group(t_, g0, g1, team_.group_steps(g));
  }

  void run_member(std::int32_t member) {
#ifdef VELNOR_STAGE_TIMES
    stage_member = member;
    stage_record().since = stage_ticks();
#endif
    ThreadTeam& members = team_.members();
    const auto sync = [&members] {
      VELNOR_STAGE(Stage::waits);
      members.sync();
    };
    if (member == 0) factor_group(0);
    sync();
    for (std::int32_t g = 0; g + 1 < groups_; ++g) {
      const Group& group = plans_[g & 1];
      const std::int32_t next_end = group_start(g + 2);
      if (member == 0) {
        team_.next_item(0).store(0, std::memory_order_relaxed);
        team_.next_item(1).store(0, std::memory_order_relaxed);
        team_.items_done().store(0, std::memory_order_relaxed);
      }
      if (group.active > 0) {
        pack(member, group);
        sync();
        // The next group's columns first, by everyone; member 0 then waits for the last of them
        // and factors them, while the others go on to the rest.
        apply_items(member, group, 0, group.s1, next_end, true);
        if (member == 0) {
          VELNOR_STAGE(Stage::waits);
          while (team_.items_done().load(std::memory_order_acquire) < next_end - group.s1) {
            std::this_thread::yield();
          }
        }
      }
      if (member == 0) factor_group(g + 1);
      if (group.active > 0) apply_items(member, group, 1, next_end, t_.n, false);
      sync();
    }
#ifdef VELNOR_STAGE_TIMES
    switch_stage(stage_record(), Stage::other);
    stage_member = 0;
#endif
  }

  // Packs the group's multipliers into the shared buffer: member 0 the own rows, and every member
  // its share of the tiles of rows below.
  void pack(std::int32_t member, const Group& group) {
    VELNOR_STAGE(Stage::packing);
    double* const own = team_.group_multipliers();
    if (member == 0) Pack::pack_own_rows(t_, group, own);
    double* const below = own + Apply::own_rows_size(group);
    const std::int32_t rows = t_.n - group.s1;
    const std::int64_t tiles = (rows + kTileRows - 1) / kTileRows;
    const std::int64_t members = team_.threads();
    const auto first = static_cast<std::int32_t>(tiles * member / members);
    const auto last = static_cast<std::int32_t>(tiles * (member + 1) / members);
    if (first == last) return;
    const std::int32_t r0 = first * kTileRows;
    const std::int32_t r1 = last * kTileRows < rows ? last * kTileRows : rows;
    Pack::pack_rows_below(t_, group, group.s1 + r0, r1 - r0, below + r0 * group.active);
  }

  // Applies the group to the columns [j0, j1), taking ranges of whole chunks from the phase's
  // counter of columns until none is left. The next group's columns go a tile at a time and are
  // counted as done, for member 0 to wait on. The rest go in ranges that shrink as the columns
  // run out, each about 1 / (2 x members) of what is left: the first ones wide, so that a later
  // pass's multipliers stay in cache across many columns, the last ones narrow, so that no
  // member waits long for another at the end.
  void apply_items(std::int32_t member, const Group& group, std::int32_t phase, std::int32_t j0,
                   std::int32_t j1, bool next_group) {
    const double* const own = team_.group_multipliers();
    const double* const below = own + Apply::own_rows_size(group);
    TileScratchOf<K>& scratch = team_.workspace<K>(member).scratch;
    std::atomic<std::int32_t>& next = team_.next_item(phase);
    const std::int32_t share = 2 * team_.threads();
    std::int32_t taken = next.load(std::memory_order_relaxed);
    for (;;) {
      const std::int32_t begin = j0 + taken;
      if (begin >= j1) return;
      std::int32_t width = K::kTileColumns;
      if (!next_group) {
        const std::int32_t wanted = (j1 - begin) / share;
        width = (wanted + Apply::kChunkColumns - 1) / Apply::kChunkColumns * Apply::kChunkColumns;
        if (width < Apply::kChunkColumns) width = Apply::kChunkColumns;
      }
      if (!next.compare_exchange_weak(taken, taken + width, std::memory_order_relaxed)) continue;
      const std::int32_t end = j1 - begin < width ? j1 : begin + width;
      Apply::apply_packed(t_, group, scratch, own, below, begin, end);
      if (next_group) team_.items_done().fetch_add(end - begin, std::memory_order_release);
      taken = next.load(std::memory_order_relaxed);
    }
  }

  LuTarget t_;
  BlockedTeam& team_;
  BlockedFactorisation<K> panel_;  // member 0's, across all groups, for the indicator
  std::int32_t groups_;
  Group plans_[2];
};

}  // namespace velnor::detail
