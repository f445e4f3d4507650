5#define PS20_BUMPT0 main
// Per-pixel diffuse bump mapping, shader model 2: the normal map
// (texture 1, signed values packed as 0.5 n + 0.5) against the normalised
// tangent-space light direction (texture set 1); lit = ambient (c0) +
// diffuse (c1) x max(N.L, 0), times the colour map (texture 0); alpha is
// the material's diffuse alpha (c0.a) times the colour map's.

float4 Ambient : register(c0);  // w: the diffuse alpha
float4 Diffuse : register(c1);
sampler2D ColourMap : register(s0);
sampler2D NormalMap : register(s1);

float4 PS20_BUMPT0(float2 uv : TEXCOORD0, float3 light : TEXCOORD1) : COLOR {
    float3 n = normalize(tex2D(NormalMap, uv).rgb * 2 - 1);
    float4 lit = float4(Ambient.rgb + Diffuse.rgb * saturate(dot(n, normalize(light))), Ambient.a);
    return tex2D(ColourMap, uv) * lit;
}
