5#define N 3
#define PACK row_major
#pragma pack_matrix(PACK)
struct S { float4 c; } s;
static const struct { float f; } k = { 1 };
static const float4 kT[N + 1] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
float Pick(int i) { switch (i) { case 0: return 1; case 2: { return atan2(i, 2); } default: break; } return acos(0.5); }
float4 main(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR {
    typedef float2 F2;
    struct P { F2 u; float v; } p = { a.xy, b.w };
    float l[4] = (float[4]) a;
    int i = (int)b.x;
    l[i] = tanh(p.v);
    float4 r = kT[i] + (float4)(struct S) l;
    switch (i) { case 1: r.x += 1; case 2: r.y = modf(r.z, r.w); break; default: r = isnan(r); }
    return r + Pick(i) + k.f + s.c + determinant(a.x) + float4(p, 0);
}
