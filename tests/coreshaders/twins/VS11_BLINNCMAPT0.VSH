// Diffuse lighting per vertex from the scene's main light (c12, c13, c14)
// with an environment reflection: texture set 0 passed on, and set 1 the
// world-space reflection of the eye ray (eye position c8) about the normal,
// for a cube map. Vertex fog from c9. Rows for row vectors: world c4-c7,
// view x projection c0-c3.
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
mul r2, v1.x, c4
mad r2, v1.y, c5, r2
mad r2, v1.z, c6, r2
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
dp3 r3.x, r2, c14
max r3.x, r3.x, r11.x
mul r5, r3.x, c13
add oD0, r5, c12
// R = 2 (N.V) N - V, V the unit vector towards the eye
sub r3.xyz, c8, r0
dp3 r3.w, r3, r3
max r3.w, r3.w, r11.w
rsq r3.w, r3.w
mul r3.xyz, r3, r3.w
dp3 r4.x, r2, r3
add r4.x, r4.x, r4.x
mul r4.xyz, r2, r4.x
sub oT1.xyz, r4, r3
mov oT1.w, r11.z
mov oT0, v4
mov r8, c9
mad oFog, -r1.w, r8.x, r8.y
