2#define PS11_PROJECT main
// A projected texture (texture 0) over the receiver's own texture
// (texture 1); the alpha fades with the angle to the projector.

sampler2D ProjectedMap : register(s0);
sampler2D ReceiverMap : register(s1);

float4 PS11_PROJECT(float2 mapUv : TEXCOORD0, float2 receiverUv : TEXCOORD1, float4 facing : COLOR0) : COLOR {
    float4 colour = tex2D(ProjectedMap, mapUv) * tex2D(ReceiverMap, receiverUv);
    colour.a *= facing.a;
    return colour;
}
