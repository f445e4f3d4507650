2#define PS11_SHADOWPROJECT main
// A projected shadow map (texture 0). The shadow colour (c5) is what is
// left of the receiver's brightness in the shadow, its grey level in c5.a:
// the map's opaque texels blend black over the receiver at opacity
// 1 - c5.a, faded with the angle to the light.

float4 ShadowColour : register(c5);
sampler2D ShadowMap : register(s0);

float4 PS11_SHADOWPROJECT(float2 mapUv : TEXCOORD0, float4 facing : COLOR0) : COLOR {
    float4 shadow = tex2D(ShadowMap, mapUv);
    return float4(shadow.rgb * ShadowColour.rgb, shadow.a * (1 - ShadowColour.a) * facing.a);
}
