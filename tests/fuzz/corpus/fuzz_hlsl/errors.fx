1float4 main(float4 p : POSITION) : POSITION {
    float2x2 m = p;
    float3 v = m;
    int i = 3 & 1;
    return undefined + v.xz;
}
