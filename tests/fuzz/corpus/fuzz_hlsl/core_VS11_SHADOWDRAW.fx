0#define VS11_SHADOWDRAW main
// Shadow casters into a projector's shadow map: the position through
// c0-c3 alone (view x projection of the projector view, or world x view x
// projection for strips that carry their own matrix), opaque black as the
// diffuse colour, texture set 0 passed on for casters cut out by their
// texture's alpha. Rows for row vectors.

row_major float4x4 ViewProj : register(c0);

struct Vertex {
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct Caster {
    float4 position : POSITION;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
};

Caster VS11_SHADOWDRAW(Vertex v) {
    Caster o;
    o.position = mul(float4(v.position, 1), ViewProj);
    o.colour = float4(0, 0, 0, 1);
    o.uv = v.uv;
    return o;
}
