3sampler2D Map : register(s0);
sampler2D Receiver : register(s1);
sampler1D Ramp;
float4 main(float4 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1, float4 u : TEXCOORD2, float4 facing : COLOR0) : COLOR {
    float4 c = tex2D(Map, uv0.xy) * tex2D(Receiver, uv1) * tex1D(Ramp, u.x);
    c.a *= facing.a;
    return clamp(c, 0, 1);
}
