5sampler2D S2 : register(s0);
sampler3D S3 : register(s1);
samplerCUBE SC : register(s2);
sampler1D S1 : register(s3);
float4 main(float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1, float4 t2 : TEXCOORD2, out float d : DEPTH) : COLOR {
    float4 r = tex2D(S2, tex2D(S2, t0.xy).xy) + tex2Dproj(S2, t0) + tex2Dbias(S2, t2) + tex1D(S1, t2.x);
    r += tex1Dproj(S1, t0) + tex3D(S3, t2.xyz) + tex3Dbias(S3, float4(t0.zyx, 0)) + texCUBE(SC, t1.xyz);
    r += texCUBEbias(SC, float4(-t0.z, t0.xy, 0)) + texCUBEproj(SC, t1);
    d = r.w * 0.5;
    return lerp(r, texCUBE(SC, t2.zyx), 0.25) * tex3D(S3, t0.xyz).a;
}
