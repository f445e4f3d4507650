4float4 K : register(c2);
float4 main(float4 a : COLOR0, float4 b : COLOR1, float3 t : TEXCOORD2) : COLOR {
    float4 x = a.a >= K.a ? a : lerp(b, float4(t, 1), 0.5);
    return saturate(x * 2);
}
