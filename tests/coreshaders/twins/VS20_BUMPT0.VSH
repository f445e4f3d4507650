// Per-pixel diffuse bump mapping, shader model 2, vertex part: the
// direction towards the scene's main light (c14, world space) in the
// vertex's tangent space, in texture set 1 for the pixel program to
// normalise; texture set 0 passed on for the colour map and the normal map.
// Needs the 88-byte bump layout. Vertex fog from c9. Rows for row vectors:
// world c4-c7, view x projection c0-c3.
vs_2_0
dcl_position v0
dcl_normal v1
dcl_tangent v6
dcl_binormal v7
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
mul r2, v6.x, c4
mad r2, v6.y, c5, r2
mad r2, v6.z, c6, r2
mul r3, v7.x, c4
mad r3, v7.y, c5, r3
mad r3, v7.z, c6, r3
mul r4, v1.x, c4
mad r4, v1.y, c5, r4
mad r4, v1.z, c6, r4
dp3 oT1.x, r2, c14
dp3 oT1.y, r3, c14
dp3 oT1.z, r4, c14
mov oT1.w, c24.x
mov oT0, v4
mov r8, c9
mad oFog, -r1.w, r8.x, r8.y
