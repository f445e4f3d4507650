// Blinn lighting per vertex from the scene's main light: ambient + diffuse
// (c12, c13, direction towards the light c14) into the diffuse colour,
// specular (colour c15.xyz, power c15.w, eye position c8) into the specular
// colour; texture set 0 passed on; vertex fog from c9. Rows for row
// vectors: world c4-c7, view x projection c0-c3.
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
// half vector between the light and the eye
sub r3.xyz, c8, r0
dp3 r3.w, r3, r3
max r3.w, r3.w, r11.w
rsq r3.w, r3.w
mul r3.xyz, r3, r3.w
add r3.xyz, r3, c14
dp3 r3.w, r3, r3
max r3.w, r3.w, r11.w
rsq r3.w, r3.w
mul r3.xyz, r3, r3.w
// lit: y = max(N.L, 0), z = N.H ^ power where the light reaches the face
dp3 r4.x, r2, c14
dp3 r4.y, r2, r3
mov r4.w, c15.w
lit r4, r4
mul r5, r4.y, c13
add oD0.xyz, r5, c12
mov oD0.w, c12.w
mul oD1.xyz, r4.z, c15
mov oD1.w, r11.x
mov oT0, v4
mov r8, c9
mad oFog, -r1.w, r8.x, r8.y
