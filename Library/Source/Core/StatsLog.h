// The two optional statistics logs: one line per surface or mesh allocation
// event, with running totals, appended to "vantsurfstats.log" and
// "vantmeshstats.log" in the current folder while the switch is on.
#pragma once

#include <cstdint>

// The switch; the engine core turns it off at start.
void SetStatsLogging(bool on);
bool StatsLogging();
// Switch off and all totals and counters 0, as at engine start.
void ResetStatsState();
// With statistics logging on, empties both logs.
void EmptyStatsLogs();

// The logs are written by EngineObject::LogSurfaceStats and LogMeshStats
// (amounts of 0 or less count as 0; names are their last 32 characters) and
// emptied by EmptyStatsLogs.

// Running totals of one log.
struct StatsTotals {
    int64_t allocated, freed, peak;
};
StatsTotals SurfaceStatsTotals();
StatsTotals MeshStatsTotals();
