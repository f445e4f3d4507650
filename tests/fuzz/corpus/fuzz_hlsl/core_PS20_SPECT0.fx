5#define PS20_SPECT0 main
// Per-pixel Blinn specular: N (texture set 1) and V (set 2) normalised per
// pixel, L = the direction towards the main light (c2, the material block's
// light vector), H = normalise(L + V); colour = texture 0 x the lit diffuse
// colour + specular colour (c3.rgb) x max(N.H, 0) ^ power (c3.a), the
// specular only where the light reaches the face.

float4 TowardsLight : register(c2);
float4 Specular : register(c3);  // w: the power
sampler2D ColourMap : register(s0);

float4 PS20_SPECT0(float2 uv : TEXCOORD0, float3 normal : TEXCOORD1, float3 towardsEye : TEXCOORD2,
                   float4 lit : COLOR0) : COLOR {
    float4 colour = tex2D(ColourMap, uv) * lit;
    float3 n = normalize(normal);
    float3 h = normalize(normalize(towardsEye) + TowardsLight.xyz);
    float highlight = pow(max(dot(n, h), 0.000001), Specular.a);
    colour.rgb += Specular.rgb * (dot(n, TowardsLight.xyz) >= 0 ? highlight : 0);
    return colour;
}
