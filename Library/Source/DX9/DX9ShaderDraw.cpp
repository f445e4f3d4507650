// Binding shaders and a material's stages for drawing: SetShader,
// SetStripShader and SetMaterialStages. Every binding goes through the
// pipe's caches, so an unchanged handle or state never reaches the device.
#include "DX9Pipe.h"
#include "Material.h"
#include "Mesh.h"
#include "Shader.h"
#include "TextureStage.h"
#include "VxAssert.h"

namespace {

constexpr uint32_t kScreenVertexFormat = 0x144;

}  // namespace

// The device holds either a vertex format or a declaration, and setting one replaces the other.
// Each branch therefore resets the other's cached value; otherwise going from a format to a
// declaration and back to the same format would be skipped as unchanged.
void DX9Pipe::BindVertexInput(VertexShader* vertexShader) {
    if (!vertexShader->IsProgrammable()) {
        if (vertexShader->GetVertexFormat() != mBoundFVF) {
            mBoundDecl = nullptr;
            mBoundFVF = vertexShader->GetVertexFormat();
            if (mDevice) mLastResult = mDevice->SetFVF(mBoundFVF);
        }
    } else if (vertexShader->GetDeclaration() != mBoundDecl) {
        mBoundFVF = 0;
        mBoundDecl = vertexShader->GetDeclaration();
        if (mDevice) mLastResult = mDevice->SetVertexDeclaration(mBoundDecl);
    }
}

// The two handles are compared separately, so a change of one does not resend the other. A null
// handle is a valid value and returns that half to fixed function.
void DX9Pipe::BindShaderHandles(IDirect3DVertexShader9* vertexShader, IDirect3DPixelShader9* pixelShader) {
    if (vertexShader != mBoundVertexShader) {
        mBoundVertexShader = vertexShader;
        if (mDevice) mLastResult = mDevice->SetVertexShader(vertexShader);
    }
    if (pixelShader != mBoundPixelShader) {
        mBoundPixelShader = pixelShader;
        if (mDevice) mLastResult = mDevice->SetPixelShader(pixelShader);
    }
}

// The variant selects only the vertex shader; the pixel shader depends on the pass alone and may
// be missing, which binds a null handle. The shader itself must not be null.
void DX9Pipe::SetShader(Shader* shader, int32_t pass, int32_t variant) {
    VX_ASSERT(shader != nullptr);
    VertexShader* vertexShader = shader->GetVertexShader(variant, pass);
    PixelShader* pixelShader = shader->GetPixelShader(pass);
    // A pass the shader does not have binds nothing.
    if (!vertexShader) return;
    BindVertexInput(vertexShader);
    BindShaderHandles(vertexShader->GetDeviceShader(), pixelShader ? pixelShader->GetDeviceShader() : nullptr);
}

void DX9Pipe::SetStripShader(MeshStrip* strip, View* view, VantVertexBuffer* buffer, Shader* shader, uint32_t) {
    // A strip's own buffer replaces the one passed in, whereas its shader is used only when the
    // caller passes none.
    if (strip) buffer = strip->mVB;
    if (!shader && strip) shader = strip->mShader;
    VertexShader* vertexShader = shader ? shader->GetVertexShader(0, 0) : nullptr;
    if (!buffer || !shader || !vertexShader) {
        // With nothing to draw with, both shaders are unbound without consulting the cache, and
        // the cached handles are cleared too so that the next bind is compared with what the
        // device really holds.
        mBoundVertexShader = nullptr;
        mBoundPixelShader = nullptr;
        if (mDevice) {
            mDevice->SetVertexShader(nullptr);
            mDevice->SetPixelShader(nullptr);
        }
        return;
    }
    PixelShader* pixelShader = shader->GetPixelShader(0);
    IDirect3DVertexShader9* vsHandle = vertexShader->GetDeviceShader();
    IDirect3DPixelShader9* psHandle = pixelShader ? pixelShader->GetDeviceShader() : nullptr;

    const StreamKind mask = buffer->GetStreamMask();
    if (mask & STREAM_INTERLEAVED) {
        if (mask & STREAM_SCREEN) {
            // Pre-transformed vertices: fixed function whatever the shader.
            vsHandle = nullptr;
            psHandle = nullptr;
            mBoundDecl = nullptr;
            if (mDevice) mLastResult = mDevice->SetFVF(kScreenVertexFormat);
            SetStreamSource(buffer->GetStream(STREAM_SCREEN));
        } else {
            // An interleaved buffer is drawn from a single stream, so the first kind found in this
            // order is bound and the rest are ignored.
            for (StreamKind kind : {STREAM_WORLD, STREAM_WORLDBUMP, STREAM_PROJECTED, STREAM_LWORLD})
                if (mask & kind) {
                    SetStreamSource(buffer->GetStream(kind));
                    break;
                }
        }
    } else {
        SetVertexStreams(buffer);
    }

    if (vertexShader->IsProgrammable()) vertexShader->SetConstants(view, strip, false);
    BindVertexInput(vertexShader);
    if (vsHandle != mBoundVertexShader) {
        mBoundVertexShader = vsHandle;
        if (mDevice) mLastResult = mDevice->SetVertexShader(vsHandle);
    }
    // Pixel constants are set only when a pixel shader will be bound; screen vertices cleared the
    // handle above and skip this.
    if (psHandle && pixelShader) pixelShader->SetConstants(view, strip);
    if (psHandle != mBoundPixelShader) {
        mBoundPixelShader = psHandle;
        if (mDevice) mLastResult = mDevice->SetPixelShader(psHandle);
    }
}

void DX9Pipe::SetMaterialStages(Material* material, MeshStrip* strip) {
    if (!material) return;
    int32_t s = 0;
    // The pipe has eight samplers and stage states: a longer range is cut.
    for (int32_t i = material->GetStageBegin(); i < material->GetStageEnd() && s < kNumSamplers; ++i, ++s) {
        TextureStage* stage = material->GetStage(i);
        GraphicsTexture* texture = material->UpdateStageTexture(strip, s);
        // When there is no texture, or it cannot be made resident, the sampler keeps the texture
        // it had.
        if (texture && MakeTextureResident(texture)) mSamplers[s].SetTexture(texture);
        if (!stage) continue;
        // Colour and alpha presets matter only to fixed-function blending. The test reads the
        // cached pixel shader, so the shader has to be bound before this method is called.
        if (!mBoundPixelShader) {
            const StageBlendState blend = stage->GetBlendState();
            mStageStates[s].SetColorPreset(blend.GetColorPreset());
            mStageStates[s].SetAlphaPreset(blend.GetAlphaPreset());
            mStageStates[s].SetTexCoordIndex(s);
        }
        mSamplers[s].SetMipFilter(stage->GetMipFilterMode());
        mSamplers[s].SetLodBias(stage->GetLodBias() + mMipLodBias);
        mSamplers[s].SetAddressU(stage->GetAddressU());
        mSamplers[s].SetAddressV(stage->GetAddressV());
        mSamplers[s].SetAddressW(stage->GetAddressW());
    }
    // Disabling the stage after the last one used ends the fixed-function chain there, so
    // leftovers of an earlier material do not blend in. When all samplers are used, s is past the
    // array and there is nothing to disable.
    if (s < kNumSamplers) mStageStates[s].Disable();
}
