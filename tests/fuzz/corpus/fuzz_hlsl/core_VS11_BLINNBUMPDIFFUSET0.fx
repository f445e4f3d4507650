0#define VS11_BLINNBUMPDIFFUSET0 main
// Diffuse lighting per vertex: the material's ambient (c12) and diffuse
// (c13) colours lit by the scene's main light (direction towards it in c14)
// and by up to eight omni lights (positions and range squared c72-c79,
// colours and 1 / range c84-c91; unused ones are zero); texture set 0 passed
// on; vertex fog from c9. Matrices are the engine's: rows for row vectors.
// VS11_BLINNBUMPDIFFUSET0 is the same program read from bump vertices.

row_major float4x4 ViewProj : register(c0);
row_major float4x4 World : register(c4);
float4 FogFactors : register(c9);  // fog = y - depth x
float4 Ambient : register(c12);    // w: the diffuse alpha
float4 Diffuse : register(c13);
float4 TowardsLight : register(c14);
float4 OmniPosition[8] : register(c72);  // w: range squared
float4 OmniColour[8] : register(c84);    // w: 1 / range

struct Vertex {
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};

struct Lit {
    float4 position : POSITION;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
    float fog : FOG;
};

Lit VS11_BLINNDIFFUSET0(Vertex v) {
    Lit o;
    float4 world = mul(float4(v.position, 1), World);
    o.position = mul(world, ViewProj);
    float3 n = normalize(mul(v.normal, (float3x3)World));
    float4 colour = Ambient + max(dot(n, TowardsLight.xyz), 0) * Diffuse;
    // Each omni light: colour x max(N.L, 0) x max(1 - distance / range, 0).
    for (int i = 0; i < 8; i++) {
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

Lit VS11_BLINNBUMPDIFFUSET0(Vertex v) {
    return VS11_BLINNDIFFUSET0(v);
}
