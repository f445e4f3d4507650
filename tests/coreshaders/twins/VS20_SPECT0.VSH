// Per-pixel Blinn lighting, vertex part: the world normal in texture set 1
// and the vector towards the eye (eye position c8) in set 2, for the pixel
// program to normalise; the ambient colour (c12) and the diffuse colour
// (c13) lit per vertex by the main light (c14) and the omni lights (loop
// over i0.x lights from c72 and c136) in the diffuse colour; texture set 0
// passed on; vertex fog from c9. Rows for row vectors: world c4-c7, view x
// projection c0-c3.
vs_2_0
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
nrm r3, r2
mov r2.xyz, r3
mov oT1.xyz, r2
mov oT1.w, r11.x
sub r4.xyz, c8, r0
mov oT2.xyz, r4
mov oT2.w, r11.x
dp3 r3.x, r2, c14
max r3.x, r3.x, r11.x
mul r5, r3.x, c13
add r5, r5, c12
loop aL, i0
mov r9, c[aL + 72]
mov r10, c[aL + 136]
sub r6.xyz, r9, r0
dp3 r7.x, r6, r6
max r7.x, r7.x, r11.w
rsq r7.y, r7.x
mul r6.xyz, r6, r7.y
mul r7.z, r7.x, r7.y
dp3 r7.w, r2, r6
max r7.w, r7.w, r11.x
mad r7.z, -r7.z, r10.w, r11.z
max r7.z, r7.z, r11.x
mul r7.w, r7.w, r7.z
mad r5.xyz, r10, r7.w, r5
endloop
mov oD0, r5
mov oT0, v4
mov r8, c9
mad oFog, -r1.w, r8.x, r8.y
