1#define SCALE(x) ((x) * 0.5)
#ifdef ALTPROFILE
#pragma pack_matrix(row_major)
#endif
typedef float3 vec3;
struct Pair { float4 first; float second; };
static const float4 kTable[3] = { {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12} };
float3x3 M;
Pair Make(float4 v) { Pair p; p.first = v; p.second = v.w; return p; }
void Split(float4 v, out float2 lo, inout float2 hi) { lo = v.xy; hi += v.zw; }
float Sum(float4 v) { float s = 0; for (int i = 0; i < 4; i++) { if (v[i] < 0) continue; s += v[i]; } return s; }
float4 main(float4 a : TEXCOORD0, float4 b : TEXCOORD1, out float4 position : POSITION) : TEXCOORD0 {
    position = a;
    Pair p = Make(a);
    float2 lo, hi = 1;
    Split(b, lo, hi);
    vec3 x = mul(M, a.xyz) + cross(a.xyz, b.xyz);
    int n = (int)(a.x * 3) % 2;
    float4 r = float4(x, Sum(b)) * p.second + kTable[1] + SCALE(lo.xyxy) + hi.xxyy;
    r.yz = sincos_free(r.x) > 0 ? r.zy : -r.zy;
    return n ? frac(r) : saturate(r) + smoothstep(0, 1, b) * step(a, b) + fmod(a, 0.75) + determinant(float2x2(a));
}
float sincos_free(float x) { float s, c; sincos(x, s, c); return s * c + tan(x) + exp(x) - log(abs(x) + 1); }
