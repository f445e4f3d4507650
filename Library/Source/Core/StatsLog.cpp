/*
 * Keeps running totals of surface and mesh allocations and appends a line to the matching log for
 * each event. Both log methods follow one path: leave at once when the switch is off, add to the
 * totals, then write them out. Events that arrive while logging is off are therefore missing from
 * the totals as well.
 */
#include "StatsLog.h"

#include <cstdio>
#include <cstring>

#include "EngineObject.h"
#include "WinPath.h"

namespace {

const char kSurfaceLog[] = "vantsurfstats.log";
const char kMeshLog[] = "vantmeshstats.log";

// Totals, and three further counters written to the log that nothing in the
// engine changes.
struct StatsState {
    StatsTotals totals{0, 0, 0};
    int64_t further[3] = {0, 0, 0};

    // The peak is compared after both amounts are booked. Allocating 100, freeing 30, then
    // allocating 50 leaves 120 in use and a peak of 120.
    void Add(int32_t allocated, int32_t freed) {
        totals.allocated += allocated > 0 ? allocated : 0;
        totals.freed += freed > 0 ? freed : 0;
        const int64_t current = totals.allocated - totals.freed;
        if (current > totals.peak) totals.peak = current;
    }
};

bool sLogging = false;
StatsState sSurfaces, sMeshes;

const char* LastChars(const char* name, size_t count) {
    const size_t length = std::strlen(name);
    return length > count ? name + (length - count) : name;
}

// The six numbers after the names; totals are 64-bit so long sessions do not
// wrap, and print exactly as 32-bit values while they fit.
void AppendLine(const char* file, const char* names, int32_t allocated, int32_t freed, const StatsState& state) {
    // The file is opened and closed for each line, so finished lines survive a later crash of the
    // program. Binary mode translates no line ends, hence the explicit \r\n. If opening fails the
    // line is lost, but the totals already include it.
    FILE* f = vxfs::Open(file, "ab");
    if (!f) return;
    std::fprintf(f, "%s %12d %12d %12lld %12lld %12lld %12lld\r\n", names, allocated > 0 ? allocated : 0,
                 freed > 0 ? freed : 0, static_cast<long long>(state.totals.allocated - state.totals.freed),
                 static_cast<long long>(state.totals.peak), static_cast<long long>(state.further[0] - state.further[1]),
                 static_cast<long long>(state.further[2]));
    std::fclose(f);
}

}  // namespace

void SetStatsLogging(bool on) {
    sLogging = on;
}

bool StatsLogging() {
    return sLogging;
}

void ResetStatsState() {
    sLogging = false;
    sSurfaces = StatsState{};
    sMeshes = StatsState{};
}

void EmptyStatsLogs() {
    if (!sLogging) return;
    // Opening with "wb" truncates the file; the running totals stay as they are.
    for (const char* file : {kSurfaceLog, kMeshLog})
        if (FILE* f = vxfs::Open(file, "wb")) std::fclose(f);
}

void EngineObject::LogSurfaceStats(int32_t allocated, int32_t freed, const char* name) {
    if (!sLogging) return;
    sSurfaces.Add(allocated, freed);
    char names[64];
    std::snprintf(names, sizeof names, "%-32s", LastChars(name && *name ? name : "BlankSurface", 32));
    AppendLine(kSurfaceLog, names, allocated, freed, sSurfaces);
}

void EngineObject::LogMeshStats(int32_t allocated, int32_t freed, const char* instanceName, const char* meshName) {
    if (!sLogging) return;
    sMeshes.Add(allocated, freed);
    char names[80];
    // Two 32-character columns and a space need 66 bytes with the terminator. Only null names are
    // replaced here; an empty one prints as blanks.
    std::snprintf(names, sizeof names, "%-32s %-32s", LastChars(instanceName ? instanceName : "VornexIns", 32),
                  LastChars(meshName ? meshName : "MTSFile", 32));
    AppendLine(kMeshLog, names, allocated, freed, sMeshes);
}

StatsTotals SurfaceStatsTotals() {
    return sSurfaces.totals;
}

StatsTotals MeshStatsTotals() {
    return sMeshes.totals;
}
