1float4 L[64] : register(c10);
float4x4 M[4] : register(c80);
int N : register(i0);
float4 main(float4 p : POSITION, out float4 c : COLOR0) : POSITION {
    float4 s = 0;
    for (int i = 0; i < N; i++) s += L[i] * i + mul(p, M[i]);
    [loop] for (int i = 2; i <= 10; i += 3) s += L[i] + i;
    [loop] for (int i = 0; i < 5; i++) for (int j = 0; j < 2; j++) s = s * 0.5 + p * j;
    for (int i = 0; i < 64; i++) { s += L[i] * p; s = frac(s * 0.5 + i); s = s * s + L[i].w; }
    c = s;
    return p;
}
