// What a scene file says of objects whose modules have not arrived yet
// (projectors, reflection mappers, a mesh's shadow options). The parser
// reads them whole and keeps them in the scene's file records, so that the
// modules can act on them when they come; nothing is made from them now.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum SceneFileRecordKind : int32_t {
    SFR_PROJECTOR,
    SFR_REFLECTIONMAPPER,
    SFR_MESHSHADOW,
};

// The defaults are the scene file's.
struct ProjectorFileValues {
    float position[3] = {};
    float direction[3] = {};
    float radius = 1.0f;
    float offset = 100000.0f;
    float lodOut = 10000.0f;
    uint32_t filter = 0x4000000;  // OMNILIGHT; SHADOW is 1024
    uint32_t sourceBlend = 2;     // D3DBLEND_ONE
    uint32_t destBlend = 1;       // D3DBLEND_ZERO
    std::string texture;
    int32_t frames = 1;
    bool active = true;
    bool moveable = false;
    uint32_t creationFlags = 0x1000000;  // + 0x800000 DYN, 0x2000000 blended, 0x8000000 ANIMTYPE
};

struct MapperFileValues {
    uint32_t type = 8;  // CUBIC; SPHERICAL is 4
    bool typeGiven = false;
    int32_t textureSize = 128;
    float updateRate = 1.0f;
    float staticSwitch = 100.0f;
    std::string trackingInstance;
    std::vector<std::string> reflectors;
};

struct MeshShadowFileValues {
    int32_t meshIndex = 0;  // in the instance's mesh list
    std::string option;     // SHADOWCASTER, SHADOWOBJECT or SHADOWRECEIVER
    std::string mode, kind, texture;
    int32_t n = 0, m = 0;
};

struct SceneFileRecord {
    SceneFileRecordKind kind = SFR_PROJECTOR;
    std::string name;      // the block's name
    std::string instance;  // the enclosing instance's name, if any
    ProjectorFileValues projector;
    MapperFileValues mapper;
    MeshShadowFileValues shadow;
};
