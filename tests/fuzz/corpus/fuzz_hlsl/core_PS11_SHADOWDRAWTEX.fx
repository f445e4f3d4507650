2#define PS11_SHADOWDRAWTEX main
// Shadow casters cut out by their texture: black, with the texture's alpha.

sampler2D ColourMap : register(s0);

float4 PS11_SHADOWDRAWTEX(float2 uv : TEXCOORD0) : COLOR {
    return float4(0, 0, 0, tex2D(ColourMap, uv).a);
}
