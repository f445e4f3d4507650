// No lighting: the vertex's own colour (colour 0) as the diffuse colour,
// texture set 0 passed on, vertex fog from c9. Rows for row vectors: world
// c4-c7, view x projection c0-c3.
vs_1_1
dcl_position v0
dcl_color0 v2
dcl_texcoord0 v4
mul r0, v0.x, c4
mad r0, v0.y, c5, r0
mad r0, v0.z, c6, r0
add r0, r0, c7
mul r1, r0.x, c0
mad r1, r0.y, c1, r1
mad r1, r0.z, c2, r1
mad r1, r0.w, c3, r1
mov oPos, r1
mov oD0, v2
mov oT0, v4
mov r8, c9
mad oFog, -r1.w, r8.x, r8.y
