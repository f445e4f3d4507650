0#define VS11_NONDIRECTIONALT0 main
// Light without direction, for particles and billboards: the vertex's own
// colour (colour 0) times the material's ambient plus diffuse colour
// (c12 + c13), its alpha times the material's diffuse alpha (c12.w);
// texture set 0 passed on, vertex fog from c9. Matrices are the engine's:
// rows for row vectors.

row_major float4x4 ViewProj : register(c0);
row_major float4x4 World : register(c4);
float4 FogFactors : register(c9);  // fog = y - depth x
float4 Ambient : register(c12);    // w: the diffuse alpha
float4 Diffuse : register(c13);

struct Vertex {
    float3 position : POSITION;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
};

struct Coloured {
    float4 position : POSITION;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
    float fog : FOG;
};

Coloured VS11_NONDIRECTIONALT0(Vertex v) {
    Coloured o;
    o.position = mul(mul(float4(v.position, 1), World), ViewProj);
    o.colour = v.colour * float4(Ambient.rgb + Diffuse.rgb, Ambient.a);
    o.uv = v.uv;
    o.fog = FogFactors.y - o.position.w * FogFactors.x;
    return o;
}
