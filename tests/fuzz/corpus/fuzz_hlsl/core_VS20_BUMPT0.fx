1#define VS20_BUMPT0 main
// Per-pixel diffuse bump mapping, shader model 2, vertex part: the
// direction towards the scene's main light (c14, world space) in the
// vertex's tangent space, in texture set 1 for the pixel program to
// normalise; texture set 0 passed on for the colour map and the normal map.
// Needs the 88-byte bump layout. Vertex fog from c9. Matrices are the
// engine's: rows for row vectors.

row_major float4x4 ViewProj : register(c0);
row_major float4x4 World : register(c4);
float4 FogFactors : register(c9);  // fog = y - depth x
float4 TowardsLight : register(c14);

struct Vertex {
    float3 position : POSITION;
    float3 normal : NORMAL;
    float3 tangent : TANGENT;
    float3 binormal : BINORMAL;
    float2 uv : TEXCOORD0;
};

struct Lit {
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float4 light : TEXCOORD1;
    float fog : FOG;
};

Lit VS20_BUMPT0(Vertex v) {
    Lit o;
    float4 world = mul(float4(v.position, 1), World);
    o.position = mul(world, ViewProj);
    // The tangent frame in world space (the world matrix's rotation rows).
    float3x3 frame = mul(float3x3(v.tangent, v.binormal, v.normal), (float3x3)World);
    o.light = float4(mul(frame, TowardsLight.xyz), 0);
    o.uv = v.uv;
    o.fog = FogFactors.y - o.position.w * FogFactors.x;
    return o;
}
