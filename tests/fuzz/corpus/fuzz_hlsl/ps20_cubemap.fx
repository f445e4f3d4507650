5sampler2D Base : register(s0);
samplerCUBE Env : register(s1);
float4 Blend : register(c4);
float4 main(float2 uv : TEXCOORD0, float3 n : TEXCOORD1, float3 v : TEXCOORD2, float4 lit : COLOR0) : COLOR {
    float4 c = tex2D(Base, uv) * lit;
    float3 r = reflect(-normalize(v), normalize(n));
    c.rgb = lerp(c.rgb, texCUBE(Env, r).rgb, saturate(Blend.a));
    if (c.a < 0.1) discard;
    return c.a > 0.5 ? c : pow(c, 2.2);
}
