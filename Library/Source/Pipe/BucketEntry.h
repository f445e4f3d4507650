// One shader's place in a render bucket for the current frame. The strips
// hang off the shader (its material list for the bucket) and the materials
// (their strip queues); the renderer draws them per shader, material and
// strip, then empties the queues.
#pragma once

#include <cstdint>

class Shader;
class MeshStrip;

class BucketEntry {
public:
    BucketEntry() = default;
    ~BucketEntry() = default;

    // Queues the strip: a new entry takes the strip's shader, the strip's
    // material joins the shader's list for the strip's category once per
    // frame, and the strip joins the material's queue. False, with the error
    // reported and nothing written past a list, when the strip has no shader
    // or material, or a list is full (Shading/ShaderMaterials.cpp).
    bool AddStrip(MeshStrip* strip);
    // Ends the frame for the entry in the bucket: the shader's materials
    // lose their queued marks and strips, the shader its list and entry,
    // and the entry its shader.
    void Empty(int32_t bucket);

    Shader* mShader = nullptr;  // null while unused
};
