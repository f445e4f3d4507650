// The VXR model file's mesh block: the 32-bit memory image of a mesh head
// and its arrays, every pointer slot holding its target's byte offset from
// the block start. This module turns such a block into a native Mesh (file
// form) and back, field by field; nothing native is ever copied as bytes.
//
// File: u32 blockSize, the block, then the embedded material library.
// Block: the 736-byte head (offsets below), then the arrays anywhere inside
// it: 132-byte strip records, 32-byte collision faces, 16-byte face planes,
// 180-byte animation channel templates, each strip's vertex-part region
// (parts A 32, B 16, C 32, D 32, E 24 bytes a vertex, one contiguous region
// starting at part A) and its u16 indices.
//
// Safety: the decoder checks every count, offset and size against the block
// before reading through it (see DecodeVXRBlock); a refused block leaves a
// partly filled mesh whose arrays it owns, to be deleted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Mesh;

namespace vxr {

constexpr uint32_t kHeadSize = 736;
constexpr uint32_t kStripSize = 132;
constexpr uint32_t kFaceSize = 32;
constexpr uint32_t kPlaneSize = 16;
constexpr uint32_t kChannelSize = 180;
constexpr uint32_t kTagSize = 16;
constexpr uint32_t kTagFileOffset = 468;  // 4 + the head's tag offset
constexpr char kCurrentTag[kTagSize] = "VORNEX_VXR_2.20";
constexpr char kOldTag[kTagSize] = "VORNEX_VXR_2.02";

// Head offsets.
enum Head : uint32_t {
    H_FLAGS = 0x000,
    H_RADIUS = 0x004,
    H_CORNERS = 0x008,
    H_WORLDCORNERS = 0x068,
    H_LOCALCENTRE = 0x0c8,
    H_WORLDCENTRE = 0x0d4,
    H_LODNEAR = 0x0e0,
    H_LODFAR = 0x0e4,
    H_PLANECOUNT = 0x0e8,
    H_MATRIX = 0x0f0,  // u32 flags, 16 f32 in rows
    H_MODE = 0x134,
    H_POSITION = 0x138,
    H_ORIENTATION = 0x144,
    H_SCALE = 0x150,
    H_OWNER = 0x15c,  // pointer slots, 0 in a file
    H_ANIMATIONS = 0x160,
    H_SHADOW = 0x164,
    H_SORTARRAY = 0x168,
    H_DISPLAYAIDS = 0x16c,
    H_STRIPCOUNT = 0x170,
    H_STRIPS = 0x174,
    H_FACECOUNT = 0x178,
    H_FACES = 0x17c,
    H_PLANECOUNT2 = 0x180,  // face planes
    H_PLANES = 0x184,
    H_CHANNELCOUNT = 0x188,
    H_CHANNELS = 0x18c,
    H_NAME = 0x190,
    H_TAG = 0x1d0,
};

// Strip record offsets.
enum Strip : uint32_t {
    S_FLAGS = 0x00,
    S_PARTA = 0x04,
    S_PARTB = 0x08,
    S_PARTC = 0x0c,
    S_PARTD = 0x10,
    S_PARTE = 0x14,
    S_VERTEXCOUNT = 0x18,
    S_VERTICES = 0x1c,
    S_INDEXCOUNT = 0x20,
    S_INDICES = 0x24,
    S_VB = 0x28,
    S_IB = 0x2c,
    S_BASEVERTEX = 0x30,
    S_STARTINDEX = 0x34,
    S_MATERIAL = 0x38,
    S_CATEGORY = 0x3c,
    S_PRIMTYPE = 0x40,
    S_PRIMCOUNT = 0x44,
    S_SHADER = 0x48,
    S_FRAME = 0x4c,
    S_SPARE = 0x50,
    S_CLEARED = 0x54,
    S_DEPTHBIAS = 0x58,
    S_MESH = 0x5c,
};

// Collision face offsets.
enum Face : uint32_t {
    F_VERTICES = 0x00,  // three u16
    F_AXIS = 0x06,
    F_STRIP = 0x08,
    F_PLANE = 0x0c,
    F_CENTRE = 0x10,
    F_RADIUS = 0x1c,
};

// Fills mesh (which must be new: no strips, faces, planes or channels) from
// a block of size bytes. False with the reason in why when a count, offset
// or size does not fit the block, a strip lacks part A or C, an index names
// no vertex, a face names no strip, vertex or plane, or the name is not
// terminated. Runtime words of the head (owner, animations, shadow, sort
// array, display aids) are never taken from the block.
bool DecodeVXRBlock(const uint8_t* block, uint32_t size, Mesh& mesh, std::string* why);

// The block of a mesh in the file form (parts and material indices set).
// False with the reason when a strip lacks part A or C, its counts are
// negative, or an array a count names is missing. Strips with indices get
// MSF_INDEXED; the pointer slots of the head are written as 0.
bool EncodeVXRBlock(const Mesh& mesh, std::vector<uint8_t>& out, std::string* why);

}  // namespace vxr
