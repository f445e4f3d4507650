1float4 LightPos[12] : register(c72);
float4 LightColour[12] : register(c136);
int Count : register(i0);
float4 Palette[16];
void main(float4 p : POSITION, float4 idx : BLENDINDICES, out float4 o : POSITION, out float4 c : COLOR0) {
    float4 sum = 0;
    for (int i = 0; i < Count; i++) {
        float3 d = LightPos[i].xyz - p.xyz;
        sum.rgb += LightColour[i].rgb / dot(d, d);
    }
    c = sum + Palette[(int)idx.x];
    o = p;
}
