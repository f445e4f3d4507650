5#define PS20_CMAPT0 main
// Texture 0 times the lit diffuse colour, blended towards the cube map
// (texture 1) looked up along the eye ray reflected per pixel, R = 2 (N.V)
// N - V; the blend is the blend stage's factor (c4.a) limited to 0..1.

float4 BlendFactor : register(c4);  // w: the blend stage's factor
sampler2D ColourMap : register(s0);
samplerCUBE EnvironmentMap : register(s1);

float4 PS20_CMAPT0(float2 uv : TEXCOORD0, float3 normal : TEXCOORD1, float3 towardsEye : TEXCOORD2,
                   float4 lit : COLOR0) : COLOR {
    float4 colour = tex2D(ColourMap, uv) * lit;
    float3 reflected = reflect(-normalize(towardsEye), normalize(normal));
    colour.rgb = lerp(colour.rgb, texCUBE(EnvironmentMap, reflected).rgb, saturate(BlendFactor.a));
    return colour;
}
