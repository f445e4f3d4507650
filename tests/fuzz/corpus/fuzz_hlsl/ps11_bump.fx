2sampler2D Base : register(s0);
sampler2D Bump : register(s1);
float4 Ambient : register(c0);
float4 Diffuse : register(c1);
float4 main(float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1, float4 light : COLOR0) : COLOR {
    float3 n = tex2D(Bump, uv1).rgb * 2 - 1;
    float ndl = saturate(dot(n, light.rgb * 2 - 1));
    float4 c = tex2D(Base, uv0) * float4(ndl * Diffuse.rgb + Ambient.rgb, Ambient.a);
    c.a *= 1 - light.a;
    return c;
}
