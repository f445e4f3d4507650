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

// With the switch on: empties both logs.
void ResetStatsLogs();
// The logs are opened and closed per line: nothing to do.
void CloseStatsLogs();

// Amounts of 0 or less count as 0. Names are their last 32 characters.
void LogSurfaceStats(int32_t allocated, int32_t freed, const char* name);
void LogMeshStats(int32_t allocated, int32_t freed, const char* instanceName, const char* meshName);

// Running totals of one log.
struct StatsTotals {
    int64_t allocated, freed, peak;
};
StatsTotals SurfaceStatsTotals();
StatsTotals MeshStatsTotals();
