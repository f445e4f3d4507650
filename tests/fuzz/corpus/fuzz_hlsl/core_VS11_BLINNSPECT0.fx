0#define VS11_BLINNSPECT0 main
// Blinn lighting per vertex from the scene's main light: ambient + diffuse
// (c12, c13, direction towards the light c14) into the diffuse colour,
// specular (colour c15.rgb, power c15.w, eye position c8) into the specular
// colour; texture set 0 passed on; vertex fog from c9. Matrices are the
// engine's: rows for row vectors.

row_major float4x4 ViewProj : register(c0);
row_major float4x4 World : register(c4);
float4 Eye : register(c8);
float4 FogFactors : register(c9);  // fog = y - depth x
float4 Ambient : register(c12);    // w: the diffuse alpha
float4 Diffuse : register(c13);
float4 TowardsLight : register(c14);
float4 Specular : register(c15);  // w: the power

struct Vertex {
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};

struct Lit {
    float4 position : POSITION;
    float4 diffuse : COLOR0;
    float4 specular : COLOR1;
    float2 uv : TEXCOORD0;
    float fog : FOG;
};

float3 Unit(float3 v) {
    return v * rsqrt(max(dot(v, v), 0.000001));
}

Lit VS11_BLINNSPECT0(Vertex v) {
    Lit o;
    float4 world = mul(float4(v.position, 1), World);
    o.position = mul(world, ViewProj);
    float3 n = normalize(mul(v.normal, (float3x3)World));
    // The half vector between the light and the eye.
    float3 h = Unit(Unit(Eye.xyz - world.xyz) + TowardsLight.xyz);
    // y = max(N.L, 0), z = N.H ^ power where the light reaches the face.
    float4 terms = lit(dot(n, TowardsLight.xyz), dot(n, h), Specular.w);
    o.diffuse = float4(Ambient.rgb + terms.y * Diffuse.rgb, Ambient.a);
    o.specular = float4(terms.z * Specular.rgb, 0);
    o.uv = v.uv;
    o.fog = FogFactors.y - o.position.w * FogFactors.x;
    return o;
}
