0row_major float4x4 ViewProj : register(c0);
row_major float4x4 World : register(c4);
float4 Fog : register(c9);
float4 Ambient : register(c12);
float4 Diffuse : register(c13);
float4 Towards : register(c14);
float4 LightPos[8] : register(c72);
float4 LightColour[8] : register(c84);
struct In { float3 p : POSITION; float3 n : NORMAL; float2 uv : TEXCOORD0; };
struct Out { float4 p : POSITION; float4 c : COLOR0; float2 uv : TEXCOORD0; float fog : FOG; };
Out main(In v) {
    Out o;
    float4 w = mul(float4(v.p, 1), World);
    o.p = mul(w, ViewProj);
    float3 n = normalize(mul(v.n, (float3x3)World));
    float4 c = Ambient + max(dot(n, Towards.xyz), 0) * Diffuse;
    for (int i = 0; i < 8; i++) {
        float3 l = LightPos[i].xyz - w.xyz;
        float d2 = max(dot(l, l), 0.000001);
        float k = rsqrt(d2);
        c.rgb += LightColour[i].rgb * max(dot(n, l * k), 0) * max(1 - d2 * k * LightColour[i].w, 0);
    }
    o.c = c;
    o.uv = v.uv;
    o.fog = Fog.y - o.p.w * Fog.x;
    return o;
}
