// Per-pixel diffuse bump mapping, vertex part: the direction towards the
// scene's main light (c14, world space) taken into the vertex's tangent
// space and packed into the diffuse colour as 0.5 L + 0.5; texture set 0
// passed on for both the colour map and the normal map. Needs the 88-byte
// bump layout (tangent, binormal). Vertex fog from c9. Rows for row
// vectors: world c4-c7, view x projection c0-c3.
vs_1_1
dcl_position v0
dcl_normal v1
dcl_tangent v6
dcl_binormal v7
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
// tangent frame in world space (rotation rows c4-c6)
mul r2, v6.x, c4
mad r2, v6.y, c5, r2
mad r2, v6.z, c6, r2
mul r3, v7.x, c4
mad r3, v7.y, c5, r3
mad r3, v7.z, c6, r3
mul r4, v1.x, c4
mad r4, v1.y, c5, r4
mad r4, v1.z, c6, r4
dp3 r5.x, r2, c14
dp3 r5.y, r3, c14
dp3 r5.z, r4, c14
dp3 r5.w, r5, r5
max r5.w, r5.w, r11.w
rsq r5.w, r5.w
mul r5.xyz, r5, r5.w
mad oD0.xyz, r5, r11.y, r11.y
mov oD0.w, r11.z
mov oT0, v4
mov oT1, v4
mov r8, c9
mad oFog, -r1.w, r8.x, r8.y
