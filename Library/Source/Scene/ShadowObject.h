// A shadow cast by one mesh through a projector, as the renderer reads it.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"
#include "tsList.h"

class Projector;
class Mesh;
class TextureStage;
class GraphicsTexture;
class Instance;
class View;

enum ShadowObjectFlags : uint32_t {
    SHADF_SHAREDPROJECTOR = 0x40000,  // uses the projector of mShared
    SHADF_DEVICEREADY = 0x80000,
    SHADF_DYNAMICRECEIVERS = 0x10000000,
    SHADF_OWNTEXTURE = 0x40000000,    // ambient pass with its own texture
    SHADF_NOSHADOWPASS = 0x80000000,  // skip the projected shadow texture pass
};

class ShadowObject : public FlagWord, public EngineObject {
public:
    ShadowObject() = default;
    ~ShadowObject() = default;

    Projector* GetProjector() const;
    Mesh* GetMesh() const { return mMesh; }

    // Built with the shadow and texture-stage work.
    GraphicsTexture* GetStageTexture() const;
    int32_t RenderReceivers(tsList<Instance>* staticReceivers, int32_t unused1, tsList<Instance>* dynamicReceivers,
                            int32_t unused2);
    void ReleaseDeviceObjects();
    int32_t Update(View* view);

    Projector* mProjector = nullptr;
    ShadowObject* mShared = nullptr;  // whose projector is used under SHADF_SHAREDPROJECTOR
    Mesh* mMesh = nullptr;            // the caster
    TextureStage* mStage = nullptr;
};
