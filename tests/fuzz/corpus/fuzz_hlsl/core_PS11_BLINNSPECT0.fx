2#define PS11_BLINNSPECT0 main
// Texture 0 times the lit diffuse colour, plus the specular colour.

sampler2D ColourMap : register(s0);

float4 PS11_BLINNSPECT0(float2 uv : TEXCOORD0, float4 lit : COLOR0, float4 specular : COLOR1) : COLOR {
    float4 colour = tex2D(ColourMap, uv) * lit;
    colour.rgb += specular.rgb;
    return colour;
}
