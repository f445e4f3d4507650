1float4 main(float4 p : POSITION) : POSITION {
    for (int i = 0; i < 250; i++) for (int j = 0; j < 100; j++) { float4x4 a[4096], b[4096], c[4096], d[4096]; }
    return p;
}
