// Projected textures and projected shadows onto receiver strips. The
// world position (world c4-c7) goes through the projector view's transform
// (c20-c23) and its projection x texture matrix (c16-c19), then is divided
// by w: texture set 0 holds the projector's map coordinates. Texture set 1
// passes the receiver's own set 0 on. The diffuse alpha fades faces that
// turn away from the projector (its forward direction c11). Vertex fog from
// c9 as the receiver's own programs give it: the shadow pass keeps fog on,
// so a shadow fades into the fog with the ground under it. Rows for row
// vectors throughout; view x projection c0-c3.
vs_1_1
dcl_position v0
dcl_normal v1
dcl_texcoord0 v4
def c24, 0.0, 0.5, 1.0, 0.000001
mov r11, c24
mul r0, v0.x, c4
mad r0, v0.y, c5, r0
mad r0, v0.z, c6, r0
add r0, r0, c7
mul r1, r0.x, c0
mad r1, r0.y, c1, r1
mad r1, r0.z, c2, r1
mad r1, r0.w, c3, r1
mov oPos, r1
mov r8, c9
mad oFog, -r1.w, r8.x, r8.y
// projector space, then its texture space
mul r2, r0.x, c20
mad r2, r0.y, c21, r2
mad r2, r0.z, c22, r2
mad r2, r0.w, c23, r2
mul r3, r2.x, c16
mad r3, r2.y, c17, r3
mad r3, r2.z, c18, r3
mad r3, r2.w, c19, r3
rcp r3.w, r3.w
mul oT0.xy, r3, r3.w
mov oT0.zw, r11.zz
mov oT1, v4
// facing: max(-N.forward, 0), N in world space
mul r4, v1.x, c4
mad r4, v1.y, c5, r4
mad r4, v1.z, c6, r4
dp3 r4.w, r4, r4
rsq r4.w, r4.w
mul r4.xyz, r4, r4.w
dp3 r5.x, r4, -c11
max r5.x, r5.x, r11.x
mov oD0.xyz, r11.z
mov oD0.w, r5.x
