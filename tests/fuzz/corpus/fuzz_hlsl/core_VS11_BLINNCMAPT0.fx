0#define VS11_BLINNCMAPT0 main
// Diffuse lighting per vertex from the scene's main light (c12, c13, c14)
// with an environment reflection: texture set 0 passed on, and set 1 the
// world-space reflection of the eye ray (eye position c8) about the normal,
// for a cube map. Vertex fog from c9. Matrices are the engine's: rows for
// row vectors.

row_major float4x4 ViewProj : register(c0);
row_major float4x4 World : register(c4);
float4 Eye : register(c8);
float4 FogFactors : register(c9);  // fog = y - depth x
float4 Ambient : register(c12);    // w: the diffuse alpha
float4 Diffuse : register(c13);
float4 TowardsLight : register(c14);

struct Vertex {
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};

struct Lit {
    float4 position : POSITION;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
    float4 reflected : TEXCOORD1;
    float fog : FOG;
};

Lit VS11_BLINNCMAPT0(Vertex v) {
    Lit o;
    float4 world = mul(float4(v.position, 1), World);
    o.position = mul(world, ViewProj);
    float3 n = normalize(mul(v.normal, (float3x3)World));
    o.colour = Ambient + max(dot(n, TowardsLight.xyz), 0) * Diffuse;
    // The unit vector towards the eye, reflected: 2 (N.V) N - V.
    float3 towardsEye = Eye.xyz - world.xyz;
    towardsEye *= rsqrt(max(dot(towardsEye, towardsEye), 0.000001));
    o.reflected = float4(reflect(-towardsEye, n), 1);
    o.uv = v.uv;
    o.fog = FogFactors.y - o.position.w * FogFactors.x;
    return o;
}
