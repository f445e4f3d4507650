// Diffuse lighting per vertex from the scene's main light (c12, c13, c14)
// with an environment reflection, shader model 2: texture set 0 passed on,
// set 1 the world normal and set 2 the vector towards the eye (eye position
// c8), from which the pixel program reflects per pixel into a cube map.
// Vertex fog from c9. Rows for row vectors: world c4-c7, view x projection
// c0-c3.
vs_2_0
dcl_position v0
dcl_normal v1
dcl_texcoord0 v4
def c24, 0.0, 0.5, 1.0, 0.000001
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
nrm r3, r2
dp3 r4.x, r3, c14
max r4.x, r4.x, c24.x
mul r5, r4.x, c13
add oD0, r5, c12
mov oT1.xyz, r3
mov oT1.w, c24.x
sub oT2.xyz, c8, r0
mov oT2.w, c24.x
mov oT0, v4
mov r8, c9
mad oFog, -r1.w, r8.x, r8.y
