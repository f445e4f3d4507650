// Fixed-function vertex processing (VertexProcessor).
//
// Index
//   Prepare        per-draw state: sources, matrices, lights, stages
//   Lighting       Fetch, ComputeLighting
//   Programs       RunProgram
//   One vertex     Run: the general code, every state
//   Four vertices  PrepareBatch, Run4: the common draw, one vertex per SSE2 lane
#include "VertexProcessing.h"

#include "Fog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace vxr {

namespace {

// Drops w without dividing by it; Run does the division itself where w calls for it.
Vec3 XYZ(Vec4 v) {
    return {v.x, v.y, v.z};
}

}  // namespace

// Copies the draw's states into the members that Run and Run4 read, so it must come before them.
// The state and the layout are kept as pointers and read again for each vertex (material, clip
// planes, texture matrices), so both must stay alive and unchanged until the draw's last vertex.
// NotSupported leaves the members partly filled, and no vertex may be run after it.
DrawResult VertexProcessor::Prepare(const PipelineState& state, const InputLayout& layout, uint32_t stageCount,
                                    bool points) {
    // Cleared before anything can return, so that a refused draw cannot leave Run4 working with
    // the splats of an earlier one.
    batch_ = false;
    state_ = &state;
    layout_ = &layout;
    stageCount_ = stageCount;
    // Vertex v's element lies at offset + v * stride + element offset and
    // must end inside the buffer: v < count.
    for (uint32_t i = 0; i < layout.count; ++i) {
        const D3DVERTEXELEMENT9& e = layout.elements[i];
        // The stream number is in range: LayoutFromDeclaration rejects larger ones and FVF layouts
        // use stream 0.
        const StreamSource& s = state.streams[e.Stream];
        ElementSource& src = sources_[i];
        src = ElementSource{};
        src.type = e.Type;
        // The end of vertex 0's element, summed in 64 bits so that a large offset cannot wrap.
        // Without a buffer, or without room for even that vertex, the source keeps its defaults.
        const uint64_t end = uint64_t(s.offset) + e.Offset + DeclTypeSize(e.Type);
        if (!s.data || end > s.size) continue;
        src.first = s.data + (end - DeclTypeSize(e.Type));
        src.stride = s.stride;
        // With 96 bytes, stride 24 and a 12-byte element at offset 12, end is 24 and the count (96
        // - 24) / 24 + 1 = 4. A stride of 0 reads the same element for every index, so there is no
        // limit.
        src.count = s.stride ? (s.size - end) / s.stride + 1 : ~uint64_t(0);
        // Counts the vertices whose element can be read as 16 bytes whatever its real size, which
        // Run4 uses for single loads. In the example above wideEnd is 28 and the result 3: vertex
        // 3 would read up to byte 100 of 96.
        const uint64_t wideEnd = end - DeclTypeSize(e.Type) + 16;
        src.wide = wideEnd > s.size ? 0 : s.stride ? (s.size - wideEnd) / s.stride + 1 : ~uint64_t(0);
    }
    points_ = points;
    const uint32_t* rs = state.renderStates;

    program_ = state.vertexProgram != nullptr;
    if (program_) {
        runner_.Prepare(*state.vertexProgram, state);
        // A register that no element feeds keeps -1 and reads as (0, 0, 0, 1) in RunProgram. If
        // several elements match a declaration, the last one is taken, since the search does not
        // stop.
        for (int& e : programInput_) e = -1;
        for (const ShaderDeclaration& d : state.vertexProgram->declarations) {
            if (d.file != kFileInput || d.index >= VertexProgramRunner::kInputs) continue;
            for (uint32_t i = 0; i < layout.count; ++i)
                if (layout.elements[i].Usage == d.usage && layout.elements[i].UsageIndex == d.usageIndex)
                    programInput_[d.index] = int(i);
        }
    }
    // Transformed vertices switch off lighting, vertex fog, blending, clip planes, coordinate
    // generation, texture transforms and point scaling below. Under a vertex program the layout's
    // flag has no say.
    const bool pre = layout.pretransformed && !program_;
    lighting_ = !pre && rs[D3DRS_LIGHTING] != 0;
    specularLighting_ = rs[D3DRS_SPECULARENABLE] != 0;
    localViewer_ = rs[D3DRS_LOCALVIEWER] != 0;
    normalize_ = rs[D3DRS_NORMALIZENORMALS] != 0;
    colorVertex_ = rs[D3DRS_COLORVERTEX] != 0;
    diffuseSource_ = rs[D3DRS_DIFFUSEMATERIALSOURCE];
    ambientSource_ = rs[D3DRS_AMBIENTMATERIALSOURCE];
    specularSource_ = rs[D3DRS_SPECULARMATERIALSOURCE];
    emissiveSource_ = rs[D3DRS_EMISSIVEMATERIALSOURCE];
    globalAmbient_ = UnpackColor(rs[D3DRS_AMBIENT]);

    // Vertex fog is computed here only when table fog is off.
    vertexFogMode_ =
        (!pre && rs[D3DRS_FOGENABLE] && rs[D3DRS_FOGTABLEMODE] == D3DFOG_NONE) ? rs[D3DRS_FOGVERTEXMODE] : D3DFOG_NONE;
    rangeFog_ = rs[D3DRS_RANGEFOGENABLE] != 0;
    fogStart_ = StateFloat(rs[D3DRS_FOGSTART]);
    fogEnd_ = StateFloat(rs[D3DRS_FOGEND]);
    fogDensity_ = StateFloat(rs[D3DRS_FOGDENSITY]);

    // Vertex blending: n weights blend n + 1 world matrices.
    blendMatrices_ = 1;
    const uint32_t blend = rs[D3DRS_VERTEXBLEND];
    if (!pre && blend != D3DVBF_DISABLE && blend != D3DVBF_0WEIGHTS) {
        // The values 1 to 3 are the weight counts themselves, so 2 blends three matrices. Larger
        // values, such as tweening, and indexed matrices are refused.
        if (blend > 3 || rs[D3DRS_INDEXEDVERTEXBLENDENABLE]) return DrawResult::NotSupported;
        blendMatrices_ = blend + 1;
    }
    for (uint32_t i = 0; i < blendMatrices_; ++i) {
        world_[i] = state.world[i];
        worldView_[i] = Multiply(state.world[i], state.view);
        normalMatrix_[i] = NormalMatrix(worldView_[i]);
    }
    projection_ = state.projection;

    lightCount_ = 0;
    if (lighting_) {
        // Lights beyond kMaxActiveLights are dropped without an error.
        for (uint32_t i = 0; i < state.lightCount && i < kMaxActiveLights; ++i) {
            const D3DLIGHT9& l = state.lights[i];
            EyeLight& e = lights_[lightCount_++];
            e.type = l.Type;
            e.diffuse = FromColorValue(l.Diffuse);
            e.specular = FromColorValue(l.Specular);
            e.ambient = FromColorValue(l.Ambient);
            // Positions and directions go to eye space once per draw, where ComputeLighting also
            // gets its vertex position and normal.
            e.position = TransformPoint(state.view, Vec3{l.Position.x, l.Position.y, l.Position.z});
            e.direction = Normalize(TransformDirection(state.view, Vec3{l.Direction.x, l.Direction.y, l.Direction.z}));
            e.range = l.Range;
            e.falloff = l.Falloff;
            e.att0 = l.Attenuation0;
            e.att1 = l.Attenuation1;
            e.att2 = l.Attenuation2;
            // Cosines of the half angles let the cone test compare a dot product directly. A wider
            // angle has the smaller cosine, so the outer cone phi is the lower bound.
            e.cosHalfTheta = std::cos(l.Theta * 0.5f);
            e.cosHalfPhi = std::cos(l.Phi * 0.5f);
        }
    }

    // Bits beyond the last plane are cleared, so a nonzero mask means there is a distance to
    // compute. Run works out the world-space position only then, and PrepareBatch turns such draws
    // down.
    clipPlaneMask_ = pre ? 0 : (rs[D3DRS_CLIPPLANEENABLE] & ((1u << kMaxClipPlanes) - 1));

    for (uint32_t s = 0; s < stageCount; ++s) {
        // The low half names the coordinate set and the high half the way coordinates are
        // generated: 0x00020001 is the camera-space position with set 1.
        const uint32_t tci = state.stageStates[s][D3DTSS_TEXCOORDINDEX];
        // Between two programs oT# is t#; otherwise the stage names its set.
        texSet_[s] = (program_ && state.pixelProgram) ? s : (tci & 0xFFFF);
        texGen_[s] = pre ? D3DTSS_TCI_PASSTHRU : (tci & 0xFFFF0000u);
        const uint32_t ttff = state.stageStates[s][D3DTSS_TEXTURETRANSFORMFLAGS];
        // The low byte is the coordinate count; the projection flag lies above it.
        const uint32_t count = ttff & 0xFF;
        if (count > 4) return DrawResult::NotSupported;
        // A vertex program's coordinates are final: only the projection flag counts.
        texTransform_[s] = !pre && !program_ && count != 0;
        projectDivisor_[s] = -1;
        if (ttff & D3DTTFF_PROJECTED) {
            // The coordinate count decides the divisor; without one the
            // vertex's own number of coordinates does.
            int n = int(count);
            if (n == 0) {
                if (program_)
                    n = 4;
                else if (texGen_[s] != D3DTSS_TCI_PASSTHRU)
                    n = 3;
                else if (texSet_[s] < 8 && layout.texcoord[texSet_[s]] >= 0)
                    n = layout.texcoordDims[texSet_[s]];
            }
            // The divisor is the index of the last coordinate: a count of 3 gives 2, so the third
            // one divides. A single coordinate has nothing left to be divided, and the entry stays
            // -1.
            if (n >= 2) projectDivisor_[s] = n - 1;
        }
    }

    pointSize_ = StateFloat(rs[D3DRS_POINTSIZE]);
    pointMin_ = StateFloat(rs[D3DRS_POINTSIZE_MIN]);
    pointMax_ = StateFloat(rs[D3DRS_POINTSIZE_MAX]);
    // Transformed vertices have no eye-space distance to scale by.
    pointScale_ = !pre && rs[D3DRS_POINTSCALEENABLE] != 0;
    pointA_ = StateFloat(rs[D3DRS_POINTSCALE_A]);
    pointB_ = StateFloat(rs[D3DRS_POINTSCALE_B]);
    pointC_ = StateFloat(rs[D3DRS_POINTSCALE_C]);
    viewportHeight_ = float(state.viewport.Height);
    // Comes last because it decides from the members set above and copies matrices and lights out
    // of them.
    PrepareBatch(layout);
    return DrawResult::Ok;
}

// ---- Lighting ------------------------------------------------------------------------------------------

bool VertexProcessor::Fetch(int element, uint32_t index, Vec4& out) const {
    const ElementSource& e = sources_[element];
    // The bounds test of the one-vertex path: an index beyond the buffer makes Run fail and
    // nothing is read. Callers check for an element index of -1 themselves.
    if (index >= e.count) return false;
    out = DecodeElement(e.type, e.first + index * e.stride);
    return true;
}

// Works in eye space throughout. The normal is used at the length it comes with, so without
// NORMALIZENORMALS a scaled world matrix changes the brightness. Run4 repeats this arithmetic for
// directional lights without highlights, and a change here has to be made there as well, or
// vertices of one mesh would differ by the path they took.
void VertexProcessor::ComputeLighting(Vec3 p, Vec3 n, bool hasNormal, Vec4 color1, Vec4 color2, bool has1, bool has2,
                                      Vec4& diffuse, Vec4& specular) const {
    const D3DMATERIAL9& m = state_->material;
    auto source = [&](uint32_t which, const D3DCOLORVALUE& material) {
        if (colorVertex_) {
            if (which == D3DMCS_COLOR1 && has1) return color1;
            if (which == D3DMCS_COLOR2 && has2) return color2;
        }
        return FromColorValue(material);
    };
    const Vec4 md = source(diffuseSource_, m.Diffuse);
    const Vec4 ma = source(ambientSource_, m.Ambient);
    const Vec4 ms = source(specularSource_, m.Specular);
    const Vec4 me = source(emissiveSource_, m.Emissive);

    Vec4 ambient = globalAmbient_;
    Vec4 diff{}, shine{};
    // The eye is the origin of this space, so -p points to it. Without a local viewer one
    // direction serves every vertex, straight back along the view axis.
    const Vec3 toEye = localViewer_ ? Normalize(p * -1.0f) : Vec3{0, 0, -1};
    for (uint32_t i = 0; i < lightCount_; ++i) {
        const EyeLight& l = lights_[i];
        Vec3 toLight;
        float atten = 1.0f, spot = 1.0f;
        if (l.type == D3DLIGHT_DIRECTIONAL) {
            toLight = l.direction * -1.0f;
        } else {
            const Vec3 d = l.position - p;
            const float dist = Length(d);
            // Beyond its range a light adds nothing, not even its ambient part.
            if (dist > l.range) continue;
            // A vertex exactly at the light has no direction; the zero vector makes the dot
            // product below 0, which leaves the ambient part alone.
            toLight = dist > 0.0f ? d * (1.0f / dist) : Vec3{0, 0, 0};
            // With factors 1, 0 and 0.01 a distance of 10 gives 1 + 0 + 1 = 2 and an attenuation
            // of 0.5. A sum not above 0 counts as no attenuation.
            const float denom = l.att0 + l.att1 * dist + l.att2 * dist * dist;
            atten = denom > 0.0f ? 1.0f / denom : 1.0f;
            if (l.type == D3DLIGHT_SPOT) {
                // The cosine of the angle between the spot's axis and the ray from the light to
                // the vertex: larger means nearer the axis.
                const float rho = Dot(toLight * -1.0f, l.direction);
                if (rho <= l.cosHalfPhi) {
                    spot = 0.0f;
                } else if (rho <= l.cosHalfTheta) {
                    // Fades between the cones: with cosines 0.5 (outer) and 0.9 (inner), rho 0.7
                    // gives t = 0.5, and a falloff of 2 makes that 0.25. The divisor cannot be 0,
                    // because rho lies above the outer cosine and not above the inner one.
                    const float t = (rho - l.cosHalfPhi) / (l.cosHalfTheta - l.cosHalfPhi);
                    spot = l.falloff == 1.0f ? t : std::pow(t, l.falloff);
                }
            }
        }
        const float k = atten * spot;
        // Added before the tests on the normal, so surfaces facing away and vertices without a
        // normal still get ambient light.
        ambient = ambient + l.ambient * k;
        if (!hasNormal) continue;
        const float nl = Dot(n, toLight);
        if (nl <= 0.0f) continue;
        diff = diff + l.diffuse * (nl * k);
        if (specularLighting_) {
            // The highlight is measured with the vector halfway between viewer and light, and only
            // on surfaces that face the light.
            const Vec3 h = Normalize(toEye + toLight);
            const float nh = Dot(n, h);
            if (nh > 0.0f) shine = shine + l.specular * (std::pow(nh, m.Power) * k);
        }
    }
    diffuse = me + ma * ambient + md * diff;
    // The sums above ran over alpha too; it is replaced by the diffuse source's alpha before
    // clamping.
    diffuse.w = md.w;
    diffuse = Saturate(diffuse);
    specular = Saturate(ms * shine);
    // This alpha also serves as the fog factor in Run when no vertex fog is computed.
    specular.w = 1.0f;
}

// ---- Programs ------------------------------------------------------------------------------------------

bool VertexProcessor::RunProgram(uint32_t index, RasterVertex& out) const {
    Vec4 inputs[VertexProgramRunner::kInputs];
    for (uint32_t i = 0; i < VertexProgramRunner::kInputs; ++i) {
        inputs[i] = Vec4{0, 0, 0, 1};
        // A mapped element outside its buffer fails the vertex before the program runs and before
        // out is touched.
        if (programInput_[i] >= 0 && !Fetch(programInput_[i], index, inputs[i])) return false;
    }
    VertexProgramOutput o;
    runner_.Run(inputs, o);
    out.pos = o.position;
    const Vec4 diffuse = Saturate(o.color[0]), specular = Saturate(o.color[1]);
    std::memcpy(&out.var[kVarDiffuse], &diffuse, sizeof(float) * 4);
    std::memcpy(&out.var[kVarSpecular], &specular, sizeof(float) * 4);
    // Vertex fog comes from oFog; without it the specular alpha, as in fixed function.
    out.var[kVarFog] = o.wroteFog ? Saturate(o.fog) : specular.w;
    for (uint32_t s = 0; s < stageCount_; ++s) {
        const Vec4 t = texSet_[s] < 8 ? o.texture[texSet_[s]] : Vec4{0, 0, 0, 1};
        std::memcpy(&out.var[kVarTex + 4 * s], &t, sizeof(float) * 4);
    }
    // User clip planes are in clip space under a vertex program.
    for (uint32_t i = 0; i < kMaxClipPlanes; ++i) {
        // Distances of planes that are off are not written and keep what out held before.
        if (!(clipPlaneMask_ & (1u << i))) continue;
        const float* pl = state_->clipPlanes[i];
        out.clipDist[i] = pl[0] * o.position.x + pl[1] * o.position.y + pl[2] * o.position.z + pl[3] * o.position.w;
    }
    float size = o.wrotePointSize ? o.pointSize : pointSize_;
    // Written as a negated comparison so that NaN becomes the minimum. The maximum is applied last
    // and wins if the two limits cross.
    if (!(size >= pointMin_)) size = pointMin_;
    if (size > pointMax_) size = pointMax_;
    out.pointSize = points_ ? size : 1.0f;
    return true;
}

// ---- One vertex ----------------------------------------------------------------------------------------

bool VertexProcessor::Run(uint32_t index, RasterVertex& out) const {
    if (program_) return RunProgram(index, out);
    const InputLayout& L = *layout_;
    Vec4 pos;
    // The position index is not tested for -1: both layout builders fail without a position.
    if (!Fetch(L.position, index, pos)) return false;
    Vec4 color1{1, 1, 1, 1}, color2{0, 0, 0, 0};
    if (L.diffuse >= 0 && !Fetch(L.diffuse, index, color1)) return false;
    if (L.specular >= 0 && !Fetch(L.specular, index, color2)) return false;
    Vec4 normal{0, 0, 0, 0};
    if (L.normal >= 0 && !Fetch(L.normal, index, normal)) return false;

    Vec3 eye{}, eyeNormal{};
    Vec4 diffuse = color1, specular = color2;
    // The position passes through as given and eye stays zero; Prepare has turned off the states
    // whose results would depend on it.
    if (L.pretransformed) {
        out.pos = pos;
    } else {
        // A FLOAT4 position brings its own w. For any other type it is set to 1, even where four
        // components were decoded, as with SHORT4.
        const Vec4 p{pos.x, pos.y, pos.z, L.elements[L.position].Type == D3DDECLTYPE_FLOAT4 ? pos.w : 1.0f};
        Vec4 e{}, w{};
        Vec3 n{};
        const Vec3 n0{normal.x, normal.y, normal.z};
        if (blendMatrices_ == 1) {
            e = Transform(worldView_[0], p);
            n = TransformDirection(normalMatrix_[0], n0);
            // Fixed-function clip planes are given in world space, unlike those under a program,
            // so this second position is needed for them alone.
            if (clipPlaneMask_) w = Transform(world_[0], p);
        } else {
            Vec4 weights{};
            if (L.blendWeight >= 0 && !Fetch(L.blendWeight, index, weights)) return false;
            const float wv[4] = {weights.x, weights.y, weights.z, 0.0f};
            float last = 1.0f;
            for (uint32_t i = 0; i < blendMatrices_; ++i) {
                // The last matrix gets what the given weights leave of 1: three matrices with
                // weights 0.5 and 0.3 use 0.5, 0.3 and 0.2. At most three weights are read, since
                // there are at most four matrices. Without a weight element the last matrix takes
                // everything.
                const float k = i + 1 < blendMatrices_ ? wv[i] : last;
                last -= k;
                e = e + Transform(worldView_[i], p) * k;
                n = n + TransformDirection(normalMatrix_[i], n0) * k;
                if (clipPlaneMask_) w = w + Transform(world_[i], p) * k;
            }
        }
        out.pos = Transform(projection_, e);
        // Lighting, fog and generated coordinates need a plain 3-D point. The division is left out
        // for w = 1, where it changes nothing, and for w = 0, where it is impossible.
        eye = e.w != 0.0f && e.w != 1.0f ? Vec3{e.x / e.w, e.y / e.w, e.z / e.w} : XYZ(e);
        eyeNormal = normalize_ ? Normalize(n) : n;
        if (lighting_)
            ComputeLighting(eye, eyeNormal, L.normal >= 0, color1, color2, L.diffuse >= 0, L.specular >= 0, diffuse,
                            specular);
        for (uint32_t i = 0; i < kMaxClipPlanes; ++i) {
            if (!(clipPlaneMask_ & (1u << i))) continue;
            const float* pl = state_->clipPlanes[i];
            out.clipDist[i] = pl[0] * w.x + pl[1] * w.y + pl[2] * w.z + pl[3] * w.w;
        }
    }

    std::memcpy(&out.var[kVarDiffuse], &diffuse, sizeof(float) * 4);
    std::memcpy(&out.var[kVarSpecular], &specular, sizeof(float) * 4);
    if (vertexFogMode_ != D3DFOG_NONE) {
        // Range fog uses the straight distance from the eye, the other kind depth alone: at eye
        // position (3, 0, 4) that is 5 against 4.
        const float d = rangeFog_ ? Length(eye) : std::fabs(eye.z);
        out.var[kVarFog] = FogFactor(vertexFogMode_, d, fogStart_, fogEnd_, fogDensity_);
    } else {
        // Without computed vertex fog the specular alpha is the fog factor.
        out.var[kVarFog] = specular.w;
    }

    for (uint32_t s = 0; s < stageCount_; ++s) {
        Vec4 t{0, 0, 0, 1};
        // Counts the coordinates really supplied; the texture transform below pads from there.
        uint32_t dims = 0;
        switch (texGen_[s]) {
            case D3DTSS_TCI_PASSTHRU: {
                const uint32_t set = texSet_[s];
                if (set < 8 && L.texcoord[set] >= 0) {
                    if (!Fetch(L.texcoord[set], index, t)) return false;
                    dims = L.texcoordDims[set];
                }
                break;
            }
            case D3DTSS_TCI_CAMERASPACENORMAL:
                t = {eyeNormal.x, eyeNormal.y, eyeNormal.z, 1};
                dims = 3;
                break;
            case D3DTSS_TCI_CAMERASPACEPOSITION:
                t = {eye.x, eye.y, eye.z, 1};
                dims = 3;
                break;
            case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR:
            case D3DTSS_TCI_SPHEREMAP: {
                // The ray from the eye to the vertex, the opposite of toEye in ComputeLighting,
                // with +z standing in for it when the viewer is not local.
                const Vec3 i = localViewer_ ? Normalize(eye) : Vec3{0, 0, 1};
                const Vec3 n = Normalize(eyeNormal);
                const Vec3 r = i - n * (2.0f * Dot(i, n));
                if (texGen_[s] == D3DTSS_TCI_SPHEREMAP) {
                    // A normal of (0, 0, -1) seen along +z reflects to (0, 0, -1), so m is 4 and
                    // the coordinate is the map's centre (0.5, 0.5). A reflection along +z makes m
                    // 0 and gets the centre too, instead of a division by 0.
                    const float m = 2.0f * std::sqrt(r.x * r.x + r.y * r.y + (r.z - 1.0f) * (r.z - 1.0f));
                    t = m > 0.0f ? Vec4{r.x / m + 0.5f, -r.y / m + 0.5f, 0, 1} : Vec4{0.5f, 0.5f, 0, 1};
                    dims = 2;
                } else {
                    t = {r.x, r.y, r.z, 1};
                    dims = 3;
                }
                break;
            }
            default: t = {0, 0, 0, 1}; break;
        }
        if (texTransform_[s]) {
            // The coordinate after the last one given reads 1, the rest 0, so
            // a 2-D set takes its translation from the third matrix row.
            float v[4] = {t.x, t.y, t.z, t.w};
            // A set (u, v) becomes (u, v, 1, 0) and a generated position (x, y, z, 1); with four
            // coordinates nothing is replaced.
            for (uint32_t c = dims; c < 4; ++c) v[c] = c == dims ? 1.0f : 0.0f;
            t = Transform(state_->texture[s], Vec4{v[0], v[1], v[2], v[3]});
        }
        std::memcpy(&out.var[kVarTex + 4 * s], &t, sizeof(float) * 4);
    }

    if (points_) {
        float size = pointSize_;
        if (L.pointSize >= 0) {
            Vec4 ps;
            if (!Fetch(L.pointSize, index, ps)) return false;
            // A size in the vertex takes the place of the render state before scaling and
            // clamping.
            size = ps.x;
        }
        if (pointScale_) {
            const float d = Length(eye);
            const float denom = pointA_ + pointB_ * d + pointC_ * d * d;
            // With height 600, size 1, factors 0, 0, 1 and a distance of 10 the point measures 600
            // * sqrt(1 / 100) = 60 pixels.
            size = denom > 0.0f ? viewportHeight_ * size * std::sqrt(1.0f / denom) : size;
        }
        if (!(size >= pointMin_)) size = pointMin_;
        if (size > pointMax_) size = pointMax_;
        out.pointSize = size;
    } else {
        out.pointSize = 1.0f;
    }
    return true;
}

// ---- Four vertices --------------------------------------------------------------------------------------

void VertexProcessor::PrepareBatch(const InputLayout& L) {
    // Each early return below leaves the batch off, which makes Run4 refuse and leaves the
    // vertices to Run.
    batch_ = false;
#if defined(__SSE2__)
    // Run4 has no code for these: it produces no clip distances, point sizes or computed fog, and
    // uses a single world matrix.
    if (program_ || L.pretransformed || blendMatrices_ != 1 || clipPlaneMask_ != 0 || points_ ||
        vertexFogMode_ != D3DFOG_NONE)
        return;
    auto type = [&](int element) { return L.elements[element].Type; };
    // The lane readers in Run4 understand floats and D3DCOLOR alone, so other element types keep
    // the draw on Run.
    if (type(L.position) != D3DDECLTYPE_FLOAT3) return;
    if (L.normal >= 0 && type(L.normal) != D3DDECLTYPE_FLOAT3) return;
    if (L.diffuse >= 0 && type(L.diffuse) != D3DDECLTYPE_D3DCOLOR) return;
    if (L.specular >= 0 && type(L.specular) != D3DDECLTYPE_D3DCOLOR) return;
    // Run reads these elements whatever the states; the least vertex count
    // among them decides which vertices read inside every buffer.
    uint64_t limit = sources_[L.position].count;
    for (int e : {L.normal, L.diffuse, L.specular})
        if (e >= 0) limit = std::min(limit, sources_[e].count);
    for (uint32_t s = 0; s < stageCount_; ++s) {
        if (texGen_[s] != D3DTSS_TCI_PASSTHRU || texTransform_[s]) return;
        const uint32_t set = texSet_[s];
        // A missing set reads no memory and so does not lower the limit; Run4 fills in a constant
        // for it.
        if (set >= 8 || L.texcoord[set] < 0) continue;
        if (type(L.texcoord[set]) > D3DDECLTYPE_FLOAT4) return;
        limit = std::min(limit, sources_[L.texcoord[set]].count);
    }
    // Repeats one value across four floats, so that Run4 can load it for all lanes at once without
    // a shuffle.
    auto splat = [](float v, Splat& out) {
        for (float& f : out) f = v;
    };
    auto splatVec = [&](Vec4 v, Splat* out) {
        splat(v.x, out[0]);
        splat(v.y, out[1]);
        splat(v.z, out[2]);
        splat(v.w, out[3]);
    };
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            splat(worldView_[0].m[i][j], worldViewSplat_[i][j]);
            splat(projection_.m[i][j], projectionSplat_[i][j]);
            if (i < 3 && j < 3) splat(normalMatrix_[0].m[i][j], normalSplat_[i][j]);
        }
    if (lighting_) {
        // Directional lights only: their ambient parts and directions are
        // the same for every vertex. Highlights need a power per light.
        if (specularLighting_ && lightCount_ > 0) return;
        Vec4 ambient = globalAmbient_;
        for (uint32_t i = 0; i < lightCount_; ++i) {
            const EyeLight& l = lights_[i];
            if (l.type != D3DLIGHT_DIRECTIONAL) return;
            // ComputeLighting's terms: attenuation 1 times spot 1.
            const float k = 1.0f * 1.0f;
            // Starting from the global ambient and going in light order, as ComputeLighting does,
            // keeps the rounding of the sum the same.
            ambient = ambient + l.ambient * k;
            const Vec3 toLight = l.direction * -1.0f;
            splatVec(Vec4{toLight.x, toLight.y, toLight.z, 0}, toLight_[i]);
            splatVec(l.diffuse, lightDiffuse_[i]);
        }
        splatVec(ambient, lightAmbient_);
        const D3DMATERIAL9& m = state_->material;
        // Run4 picks materials by position in this table: 0 diffuse, 1 ambient, 2 specular, 3
        // emissive. The two must change together.
        const D3DCOLORVALUE* materials[4] = {&m.Diffuse, &m.Ambient, &m.Specular, &m.Emissive};
        for (int i = 0; i < 4; ++i) splatVec(FromColorValue(*materials[i]), material_[i]);
        // The same choice as source in ComputeLighting, made once per draw, because whether a
        // colour is present depends on the layout and not on the vertex.
        auto from = [&](uint32_t which) {
            if (colorVertex_ && which == D3DMCS_COLOR1 && L.diffuse >= 0) return kFromColor1;
            if (colorVertex_ && which == D3DMCS_COLOR2 && L.specular >= 0) return kFromColor2;
            return kFromMaterial;
        };
        diffuseFrom_ = from(diffuseSource_);
        ambientFrom_ = from(ambientSource_);
        specularFrom_ = from(specularSource_);
        emissiveFrom_ = from(emissiveSource_);
    }
    // Set once everything Run4 loads is filled in, since batch_ is its sole sign that the splats
    // belong to this draw.
    batchLimit_ = limit;
    batch_ = true;
#else
    (void)L;
#endif
}

#if defined(__SSE2__)
namespace {

// Four lanes of one value each, as Vec4 channels (x, y, z, w).
struct Lanes4 {
    __m128 v[4];
};

inline __m128 Load(const float (&splat)[4]) {
    // An aligned load: the splat arrays have to start on a 16-byte boundary, or this faults.
    return _mm_load_ps(splat);
}

// Row vector times matrix (its entries splatted, [row][column]) for four
// vectors, one per lane, in Transform's order.
inline Lanes4 Transform4(const float (&m)[4][4][4], const Lanes4& p) {
    Lanes4 r;
    for (int j = 0; j < 4; ++j) {
        __m128 s = _mm_mul_ps(p.v[0], Load(m[0][j]));
        s = _mm_add_ps(s, _mm_mul_ps(p.v[1], Load(m[1][j])));
        s = _mm_add_ps(s, _mm_mul_ps(p.v[2], Load(m[2][j])));
        r.v[j] = _mm_add_ps(s, _mm_mul_ps(p.v[3], Load(m[3][j])));
    }
    return r;
}

// Saturate for every lane: NaN and negatives to 0, above 1 to 1.
inline __m128 Saturate4(__m128 v) {
    // The operand order matters: _mm_max_ps returns its second operand when one is NaN, so v has
    // to come first for NaN to become 0.
    return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}

// Lane l of the four channel vectors to dst[l][0..3].
inline void StoreLanes(Lanes4 c, float* const dst[4]) {
    // Turns four channels across vertices into four vertices of x, y, z, w. The macro rewrites its
    // arguments, which is why c is taken by value. The destinations need no alignment.
    _MM_TRANSPOSE4_PS(c.v[0], c.v[1], c.v[2], c.v[3]);
    for (int l = 0; l < 4; ++l) _mm_storeu_ps(dst[l], c.v[l]);
}

}  // namespace
#endif

// Writes all four vertices or none: both refusals come before the first store, so after false the
// same vertices can go through Run one by one. The steps follow Run's for the states PrepareBatch
// admits. Clip distances are not touched, as no plane is on in a batch.
bool VertexProcessor::Run4(const uint32_t index[4], RasterVertex* const out[4]) const {
#if defined(__SSE2__)
    if (!batch_) return false;
    // One index at or over the limit refuses the whole group, even if the other three could be
    // read.
    for (int l = 0; l < 4; ++l)
        if (index[l] >= batchLimit_) return false;
    const InputLayout& L = *layout_;
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    // `count` floats of an element (the rest 0, 0, 0, 1), one vertex per
    // lane: 16 bytes a vertex where they stay inside the buffer, else `count`
    // floats.
    auto floats = [&](int element, int count) {
        const ElementSource& e = sources_[element];
        const uint8_t* at[4];
        bool wide = true;
        for (int l = 0; l < 4; ++l) {
            at[l] = e.first + index[l] * e.stride;
            // The short way needs all four vertices to have 16 readable bytes; a single one near
            // the buffer's end sends the group to the copying branch.
            wide = wide && index[l] < e.wide;
        }
        Lanes4 r;
        if (wide) {
            // Loads one vertex per register; the transpose then gathers the four x in the first
            // register, the four y in the second, and so on.
            for (int l = 0; l < 4; ++l) r.v[l] = _mm_loadu_ps(reinterpret_cast<const float*>(at[l]));
            _MM_TRANSPOSE4_PS(r.v[0], r.v[1], r.v[2], r.v[3]);
        } else {
            alignas(16) float f[4][4];
            for (int l = 0; l < 4; ++l) std::memcpy(f[l], at[l], sizeof(float) * size_t(count));
            for (int c = 0; c < count; ++c) r.v[c] = _mm_setr_ps(f[0][c], f[1][c], f[2][c], f[3][c]);
        }
        // After a wide load the channels from count up hold whatever bytes follow the element, and
        // after the copying branch they are unset, so they have to be overwritten in both cases.
        for (int c = count; c < 4; ++c) r.v[c] = c == 3 ? one : zero;
        return r;
    };
    // A D3DCOLOR element as UnpackColor gives it.
    auto color = [&](int element) {
        const ElementSource& e = sources_[element];
        alignas(16) uint32_t w[4];
        for (int l = 0; l < 4; ++l) std::memcpy(&w[l], e.first + index[l] * e.stride, 4);
        const __m128i argb = _mm_load_si128(reinterpret_cast<const __m128i*>(w));
        const __m128i byte = _mm_set1_epi32(0xFF);
        const __m128 k = _mm_set1_ps(1.0f / 255.0f);
        auto channel = [&](__m128i c) { return _mm_mul_ps(_mm_cvtepi32_ps(c), k); };
        // Red, green, blue and alpha come from bits 16, 8, 0 and 24 up. Alpha needs no mask
        // because the logical shift brings in zeros.
        return Lanes4{{channel(_mm_and_si128(_mm_srli_epi32(argb, 16), byte)),
                       channel(_mm_and_si128(_mm_srli_epi32(argb, 8), byte)), channel(_mm_and_si128(argb, byte)),
                       channel(_mm_srli_epi32(argb, 24))}};
    };
    auto constant = [](Vec4 v) {
        return Lanes4{{_mm_set1_ps(v.x), _mm_set1_ps(v.y), _mm_set1_ps(v.z), _mm_set1_ps(v.w)}};
    };

    float* dst[4];
    {
        Lanes4 pos = floats(L.position, 3);
        pos.v[3] = one;
        // The eye-space position is not kept: a batch has no fog, positional lights or generated
        // coordinates that would ask for it.
        const Lanes4 clip = Transform4(projectionSplat_, Transform4(worldViewSplat_, pos));
        // StoreLanes writes four floats from here on, so x, y, z and w must be adjacent in Vec4.
        for (int l = 0; l < 4; ++l) dst[l] = &out[l]->pos.x;
        StoreLanes(clip, dst);
    }

    const Lanes4 color1 = L.diffuse >= 0 ? color(L.diffuse) : constant(Vec4{1, 1, 1, 1});
    const Lanes4 color2 = L.specular >= 0 ? color(L.specular) : constant(Vec4{0, 0, 0, 0});
    // Without lighting the vertex colours, or their defaults, go out as they are.
    Lanes4 diffuse = color1, specular = color2;
    if (lighting_) {
        auto source = [&](ColorFrom f, int material) {
            if (f == kFromColor1) return color1;
            if (f == kFromColor2) return color2;
            Lanes4 r;
            for (int c = 0; c < 4; ++c) r.v[c] = Load(material_[material][c]);
            return r;
        };
        const Lanes4 md = source(diffuseFrom_, 0), ma = source(ambientFrom_, 1);
        const Lanes4 ms = source(specularFrom_, 2), me = source(emissiveFrom_, 3);
        Lanes4 diff{{zero, zero, zero, zero}};
        // Without a normal or a light the diffuse sum stays zero and emissive plus ambient remain,
        // as when ComputeLighting skips the rest of a light.
        if (L.normal >= 0 && lightCount_ > 0) {
            const Lanes4 n0 = floats(L.normal, 3);
            __m128 n[3];
            for (int j = 0; j < 3; ++j)
                n[j] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(n0.v[0], Load(normalSplat_[0][j])),
                                             _mm_mul_ps(n0.v[1], Load(normalSplat_[1][j]))),
                                  _mm_mul_ps(n0.v[2], Load(normalSplat_[2][j])));
            if (normalize_) {
                // Normalize: times 1 / length, or nothing when the length is not above 0.
                const __m128 len = _mm_sqrt_ps(
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(n[0], n[0]), _mm_mul_ps(n[1], n[1])), _mm_mul_ps(n[2], n[2])));
                // For a zero length the reciprocal is infinite and the product NaN; the mask turns
                // that lane into a zero vector.
                const __m128 inv = _mm_div_ps(one, len), some = _mm_cmpgt_ps(len, zero);
                for (__m128& c : n) c = _mm_and_ps(some, _mm_mul_ps(c, inv));
            }
            for (uint32_t i = 0; i < lightCount_; ++i) {
                const __m128 nl = _mm_add_ps(
                    _mm_add_ps(_mm_mul_ps(n[0], Load(toLight_[i][0])), _mm_mul_ps(n[1], Load(toLight_[i][1]))),
                    _mm_mul_ps(n[2], Load(toLight_[i][2])));
                // Lanes facing away (or NaN: not at most 0, so lit) keep their sum.
                const __m128 lit = _mm_cmpnle_ps(nl, zero);
                // The factor 1 is attenuation times spot, which for a directional light are both
                // 1.
                const __m128 k = _mm_mul_ps(nl, one);
                for (int c = 0; c < 4; ++c) {
                    const __m128 sum = _mm_add_ps(diff.v[c], _mm_mul_ps(Load(lightDiffuse_[i][c]), k));
                    // Both outcomes are computed and the mask selects by lane, doing the work of
                    // ComputeLighting's continue without a branch.
                    diff.v[c] = _mm_or_ps(_mm_and_ps(lit, sum), _mm_andnot_ps(lit, diff.v[c]));
                }
            }
        }
        for (int c = 0; c < 4; ++c) {
            // Emissive plus ambient first, then diffuse, in ComputeLighting's order; alpha comes
            // from the diffuse source alone.
            diffuse.v[c] = Saturate4(c == 3 ? md.v[3]
                                            : _mm_add_ps(_mm_add_ps(me.v[c], _mm_mul_ps(ma.v[c], Load(lightAmbient_[c]))),
                                                         _mm_mul_ps(md.v[c], diff.v[c])));
            // No highlights: the specular sum is zero.
            specular.v[c] = c == 3 ? one : Saturate4(_mm_mul_ps(ms.v[c], zero));
        }
    }
    for (int l = 0; l < 4; ++l) dst[l] = out[l]->var + kVarDiffuse;
    StoreLanes(diffuse, dst);
    for (int l = 0; l < 4; ++l) dst[l] = out[l]->var + kVarSpecular;
    StoreLanes(specular, dst);
    // Without computed vertex fog the specular alpha is the fog factor.
    alignas(16) float fog[4];
    // Fog is a single float per vertex, so the four lanes go through an array and not through
    // StoreLanes. With lighting the value is 1.
    _mm_store_ps(fog, specular.v[3]);
    for (int l = 0; l < 4; ++l) out[l]->var[kVarFog] = fog[l];

    for (uint32_t s = 0; s < stageCount_; ++s) {
        const uint32_t set = texSet_[s];
        // A stage whose set is missing gets (0, 0, 0, 1), the value Run starts each stage from.
        const bool given = set < 8 && L.texcoord[set] >= 0;
        // FLOAT1 to FLOAT4 are types 0 to 3.
        const Lanes4 t = given ? floats(L.texcoord[set], int(L.elements[L.texcoord[set]].Type) + 1)
                               : constant(Vec4{0, 0, 0, 1});
        for (int l = 0; l < 4; ++l) dst[l] = out[l]->var + kVarTex + 4 * s;
        StoreLanes(t, dst);
    }
    // Point draws are kept out of the batch, so the size is the fixed one Run gives to other
    // primitives.
    for (int l = 0; l < 4; ++l) out[l]->pointSize = 1.0f;
    return true;
#else
    (void)index;
    (void)out;
    // Without SSE2 no group is taken, and each vertex has to go through Run.
    return false;
#endif
}

}  // namespace vxr
