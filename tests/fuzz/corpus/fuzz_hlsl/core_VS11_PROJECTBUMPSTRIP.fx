0#define VS11_PROJECTBUMPSTRIP main
// Projected textures and projected shadows onto receiver strips. The
// world position (world c4-c7) goes through the projector view's transform
// (c20-c23) and its projection x texture matrix (c16-c19), then is divided
// by w: texture set 0 holds the projector's map coordinates. Texture set 1
// passes the receiver's own set 0 on. The diffuse alpha fades faces that
// turn away from the projector (its forward direction c11). Vertex fog from
// c9 as the receiver's own programs give it: the shadow pass keeps fog on,
// so a shadow fades into the fog with the ground under it. Rows for row
// vectors throughout; view x projection c0-c3. VS11_PROJECTSTRIP reads
// mesh vertices, VS11_PROJECTBUMPSTRIP bump vertices.

row_major float4x4 ViewProj : register(c0);
row_major float4x4 World : register(c4);
float4 FogFactors : register(c9);  // fog = y - depth x
float4 Forward : register(c11);    // the projector's
row_major float4x4 ProjectorTexture : register(c16);  // projection x texture matrix
row_major float4x4 ProjectorView : register(c20);

struct Vertex {
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};

struct Projected {
    float4 position : POSITION;
    float4 facing : COLOR0;
    float4 mapUv : TEXCOORD0;
    float2 receiverUv : TEXCOORD1;
    float fog : FOG;
};

Projected VS11_PROJECTSTRIP(Vertex v) {
    Projected o;
    float4 world = mul(float4(v.position, 1), World);
    o.position = mul(world, ViewProj);
    o.fog = FogFactors.y - o.position.w * FogFactors.x;
    float4 map = mul(mul(world, ProjectorView), ProjectorTexture);
    o.mapUv = float4(map.xy / map.w, 1, 1);
    o.receiverUv = v.uv;
    float3 n = normalize(mul(v.normal, (float3x3)World));
    o.facing = float4(1, 1, 1, max(dot(n, -Forward.xyz), 0));
    return o;
}

Projected VS11_PROJECTBUMPSTRIP(Vertex v) {
    return VS11_PROJECTSTRIP(v);
}
