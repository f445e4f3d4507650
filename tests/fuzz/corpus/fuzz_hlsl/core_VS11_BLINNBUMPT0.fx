0#define VS11_BLINNBUMPT0 main
// Per-pixel diffuse bump mapping, vertex part: the direction towards the
// scene's main light (c14, world space) taken into the vertex's tangent
// space and packed into the diffuse colour as 0.5 L + 0.5; texture set 0
// passed on for both the colour map and the normal map. Needs the 88-byte
// bump layout (tangent, binormal). Vertex fog from c9. Matrices are the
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
    float4 light : COLOR0;
    float2 colourUv : TEXCOORD0;
    float2 normalUv : TEXCOORD1;
    float fog : FOG;
};

Lit VS11_BLINNBUMPT0(Vertex v) {
    Lit o;
    float4 world = mul(float4(v.position, 1), World);
    o.position = mul(world, ViewProj);
    // The tangent frame in world space (the world matrix's rotation rows).
    float3x3 frame = mul(float3x3(v.tangent, v.binormal, v.normal), (float3x3)World);
    float3 l = mul(frame, TowardsLight.xyz);
    l *= rsqrt(max(dot(l, l), 0.000001));
    o.light = float4(0.5 * l + 0.5, 1);
    o.colourUv = v.uv;
    o.normalUv = v.uv;
    o.fog = FogFactors.y - o.position.w * FogFactors.x;
    return o;
}
