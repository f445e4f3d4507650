2#define PS11_BLINNBUMPT0 main
// Per-pixel diffuse bump mapping: the normal map (texture 1, signed values
// packed as 0.5 n + 0.5) against the tangent-space light direction packed
// the same way in the diffuse colour; lit = ambient (c0) + diffuse (c1) x
// max(N.L, 0), times the colour map (texture 0); alpha is the material's
// diffuse alpha (c0.a) times the colour map's.

float4 Ambient : register(c0);  // w: the diffuse alpha
float4 Diffuse : register(c1);
sampler2D ColourMap : register(s0);
sampler2D NormalMap : register(s1);

float4 PS11_BLINNBUMPT0(float2 colourUv : TEXCOORD0, float2 normalUv : TEXCOORD1, float4 light : COLOR0) : COLOR {
    float3 n = tex2D(NormalMap, normalUv).rgb * 2 - 1;
    float facing = saturate(dot(n, light.rgb * 2 - 1));
    return tex2D(ColourMap, colourUv) * float4(facing * Diffuse.rgb + Ambient.rgb, Ambient.a);
}
