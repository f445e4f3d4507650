5#define PS20_DIFFUSET0 main
// Texture 0 times the diffuse colour the vertex program lit.

sampler2D ColourMap : register(s0);

float4 PS20_DIFFUSET0(float2 uv : TEXCOORD0, float4 lit : COLOR0) : COLOR {
    return tex2D(ColourMap, uv) * lit;
}
