// One line of the line drawing operations: world lines in world
// coordinates, screen lines with x and y in pixels and z as depth.
#pragma once

#include <cstdint>

struct LineRecord {
    float start[3];
    float end[3];
    uint32_t startColor;  // ARGB
    uint32_t endColor;
};
static_assert(sizeof(LineRecord) == 32, "a line record is 32 bytes");

// The colour argument that tells the line drawing to take each record's own
// start and end colours instead of one colour for every line.
inline constexpr uint32_t PerRecordColour = 0x18273645u;
