// The twelve shade declarations: the fixed vertex layouts every vertex
// program of the engine reads its vertices through. Each exists interleaved
// (all in stream 0) and split over the vertex buffer's streams (0 geometry,
// 1 bone weights, 2 bump tangents, 3 texture sets 0..3, 4 sets 4..7).
//
// Declaration numbers (the order the device declarations are made in):
//   0 NSHADEDECL 64   1 SSHADEDECL 32        2 SSHADETEXDECL 40
//   3 SSHADEPROJDECL 16   4 SSHADEPROJTEXDECL 20   5 GSHADEDECL 64
//   6 PSHADEDECL 64   7 PSHADEEXDECL 96      8 PSHADEBUMPDECL 88
//   9 PSHADEBUMPEXDECL 120   10 ASHADEDECL 80   11 ASHADEEXDECL 112
// (interleaved vertex sizes in bytes).
#pragma once

#include <cstdint>

#include "D3D9.h"

enum ShadeDeclIndex : int32_t {
    SHADEDECL_N,
    SHADEDECL_S,
    SHADEDECL_STEX,
    SHADEDECL_SPROJ,
    SHADEDECL_SPROJTEX,
    SHADEDECL_G,
    SHADEDECL_P,
    SHADEDECL_PEX,
    SHADEDECL_PBUMP,
    SHADEDECL_PBUMPEX,
    SHADEDECL_A,
    SHADEDECL_AEX,
    SHADEDECL_COUNT
};

// The layout's name as files write it ("PSHADEDECL"), or null.
const char* ShadeDeclName(int32_t index);
// The element table of a layout: interleaved, or split over the streams.
// The tables are constant and live as long as the program.
const D3DVERTEXELEMENT9* ShadeDeclElements(int32_t index, bool separateStreams);
// The layout named (any case), -1 for a name that is none of the twelve.
// Names are tried in the engine's lookup order (the N, G and P families
// first, the S family last).
int32_t FindShadeDeclIndex(const char* name);
// Bytes of one interleaved vertex.
int32_t ShadeDeclStride(int32_t index);
