// SPDX-License-Identifier: Apache-2.0
#pragma once

// Where the blocked factorisation's time goes, in builds configured with VELNOR_STAGE_TIMES=ON
// only (bench/stage_times.cpp reads it); in every other build the scopes below are nothing, so
// the shipped solver's timed path holds no clock.
//
// Each thread's time is charged to one stage at a time: a scope charges the time since the last
// change to the stage it interrupts and, at its end, its own time to itself. Apart from the
// stages, the whole of each group's own factorisation (its classic steps and its inner updates)
// is timed as one, since that is what the other members wait for.

#include <cstdint>

#ifdef VELNOR_STAGE_TIMES
#include <x86intrin.h>
#endif

namespace velnor::detail {

enum class Stage : std::int32_t {
  other,      // outside every scope below
  panel,      // the classic steps of the narrowest ranges, inside a group's factorisation
  packing,    // the multipliers packed for the tile kernels
  exchanges,  // the group's row exchanges on the columns it is applied to
  triangle,   // the group's own rows
  tiles,      // the tiled update of the rows below
  waits,      // waiting for the other members
  count
};

#ifdef VELNOR_STAGE_TIMES

inline constexpr std::int32_t kStageMembers = 64;

struct StageTimes {
  double seconds[static_cast<std::int32_t>(Stage::count)] = {};
  double tile_flops = 0;            // counted in the tiled update, for its own rate
  double group_factor_seconds = 0;  // the groups' own factorisations, everything nested in them
};

// The time-stamp counter: a few cycles to read where a clock call costs tens of nanoseconds,
// which at order 200 would weigh on the stages it times. Counted in ticks; the reader converts.
inline double stage_ticks() { return static_cast<double>(__rdtsc()); }

// One record per member, member 0 for one thread; kept apart by whole cache lines. The seconds
// fields hold ticks until the reader converts them.
struct alignas(128) StageRecord {
  StageTimes times;
  Stage current = Stage::other;
  double since = 0;
};

inline StageRecord (&stage_records())[kStageMembers] {
  static StageRecord records[kStageMembers];
  return records;
}

inline thread_local std::int32_t stage_member = 0;

inline StageRecord& stage_record() { return stage_records()[stage_member]; }

// Charges the time since the last change to the current stage and makes next current.
inline void switch_stage(StageRecord& r, Stage next) {
  const double now = stage_ticks();
  r.times.seconds[static_cast<std::int32_t>(r.current)] += now - r.since;
  r.since = now;
  r.current = next;
}

class StageScope {
 public:
  explicit StageScope(Stage stage) : record_(stage_record()), previous_(record_.current) {
    active_ = previous_ != stage;
    if (active_) switch_stage(record_, stage);
  }
  ~StageScope() {
    if (active_) switch_stage(record_, previous_);
  }
  StageScope(const StageScope&) = delete;
  StageScope& operator=(const StageScope&) = delete;

 private:
  StageRecord& record_;
  Stage previous_;
  bool active_;
};

inline void count_tile_flops(double flops) { stage_record().times.tile_flops += flops; }

class GroupFactorLap {
 public:
  GroupFactorLap() : start_(stage_ticks()) {}
  ~GroupFactorLap() { stage_record().times.group_factor_seconds += stage_ticks() - start_; }
  GroupFactorLap(const GroupFactorLap&) = delete;
  GroupFactorLap& operator=(const GroupFactorLap&) = delete;

 private:
  double start_;
};

#define VELNOR_STAGE_CONCAT2(a, b) a##b
#define VELNOR_STAGE_CONCAT(a, b) VELNOR_STAGE_CONCAT2(a, b)
#define VELNOR_STAGE(stage) \
  const ::velnor::detail::StageScope VELNOR_STAGE_CONCAT(stage_scope_, __LINE__)(stage)
#define VELNOR_TILE_FLOPS(flops) ::velnor::detail::count_tile_flops(flops)
#define VELNOR_GROUP_FACTOR_LAP() \
  const ::velnor::detail::GroupFactorLap VELNOR_STAGE_CONCAT(group_lap_, __LINE__)

#else

#define VELNOR_STAGE(stage) static_cast<void>(0)
#define VELNOR_TILE_FLOPS(flops) static_cast<void>(0)
#define VELNOR_GROUP_FACTOR_LAP() static_cast<void>(0)

#endif

}  // namespace velnor::detail
