2#define PS11_SHADOWDRAW main
// Shadow casters: opaque black.

float4 PS11_SHADOWDRAW() : COLOR {
    return float4(0, 0, 0, 1);
}
