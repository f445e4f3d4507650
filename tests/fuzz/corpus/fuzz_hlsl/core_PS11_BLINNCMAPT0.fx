2#define PS11_BLINNCMAPT0 main
// Texture 0 times the lit diffuse colour, blended towards the cube map
// (texture 1) by the blend stage's factor (c4.a).

float4 BlendFactor : register(c4);  // w: the blend stage's factor
sampler2D ColourMap : register(s0);
samplerCUBE EnvironmentMap : register(s1);

float4 PS11_BLINNCMAPT0(float2 uv : TEXCOORD0, float3 reflected : TEXCOORD1, float4 lit : COLOR0) : COLOR {
    float4 colour = tex2D(ColourMap, uv) * lit;
    colour.rgb = lerp(colour.rgb, texCUBE(EnvironmentMap, reflected).rgb, BlendFactor.a);
    return colour;
}
