1#define VS20_SPECT0 main
// Per-pixel Blinn lighting, vertex part: the world normal in texture set 1
// and the vector towards the eye (eye position c8) in set 2, for the pixel
// program to normalise; the ambient colour (c12) and the diffuse colour
// (c13) lit per vertex by the main light (c14) and the omni lights (loop
// over i0.x lights from c72 and c136) in the diffuse colour; texture set 0
// passed on; vertex fog from c9. Matrices are the engine's: rows for row
// vectors.

row_major float4x4 ViewProj : register(c0);
row_major float4x4 World : register(c4);
float4 Eye : register(c8);
float4 FogFactors : register(c9);  // fog = y - depth x
float4 Ambient : register(c12);    // w: the diffuse alpha
float4 Diffuse : register(c13);
float4 TowardsLight : register(c14);
float4 OmniPosition[12] : register(c72);  // w: range squared
float4 OmniColour[12] : register(c136);   // w: 1 / range
int OmniCount : register(i0);

struct Vertex {
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};

struct Lit {
    float4 position : POSITION;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
    float4 normal : TEXCOORD1;
    float4 towardsEye : TEXCOORD2;
    float fog : FOG;
};

Lit VS20_SPECT0(Vertex v) {
    Lit o;
    float4 world = mul(float4(v.position, 1), World);
    o.position = mul(world, ViewProj);
    float3 n = normalize(mul(v.normal, (float3x3)World));
    o.normal = float4(n, 0);
    o.towardsEye = float4(Eye.xyz - world.xyz, 0);
    float4 colour = Ambient + max(dot(n, TowardsLight.xyz), 0) * Diffuse;
    for (int i = 0; i < OmniCount; i++) {
        float3 l = OmniPosition[i].xyz - world.xyz;
        float squared = max(dot(l, l), 0.000001);
        float inverse = rsqrt(squared);
        float fade = max(1 - squared * inverse * OmniColour[i].w, 0);
        colour.rgb += OmniColour[i].rgb * (max(dot(n, l * inverse), 0) * fade);
    }
    o.colour = colour;
    o.uv = v.uv;
    o.fog = FogFactors.y - o.position.w * FogFactors.x;
    return o;
}
