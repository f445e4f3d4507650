// Diffuse lighting per vertex: the material's ambient (c12) and diffuse
// (c13) colours lit by the scene's main light (direction towards it in c14)
// and by up to eight omni lights (positions and range squared c72-c79,
// colours and 1 / range c84-c91; unused ones are zero); texture set 0 passed
// on; vertex fog from c9. Matrices are stored as rows for row vectors:
// world c4-c7, view x projection c0-c3. Serves the 64-byte mesh layout and,
// through its own declaration, the 88-byte bump layout.
vs_1_1
dcl_position v0
dcl_normal v1
dcl_texcoord0 v4
def c24, 0.0, 0.5, 1.0, 0.000001
mov r11, c24
// world position, then clip position
mul r0, v0.x, c4
mad r0, v0.y, c5, r0
mad r0, v0.z, c6, r0
add r0, r0, c7
mul r1, r0.x, c0
mad r1, r0.y, c1, r1
mad r1, r0.z, c2, r1
mad r1, r0.w, c3, r1
mov oPos, r1
// world normal, unit length
mul r2, v1.x, c4
mad r2, v1.y, c5, r2
mad r2, v1.z, c6, r2
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
// main light: ambient + diffuse x max(N.L, 0); alpha is the diffuse alpha
dp3 r3.x, r2, c14
max r3.x, r3.x, r11.x
mul r5, r3.x, c13
add r5, r5, c12
// omni lights: colour x max(N.L, 0) x max(1 - distance / range, 0)
sub r6, c72, r0
dp3 r7.x, r6, r6
max r7.x, r7.x, r11.w
rsq r7.y, r7.x
mul r6, r6, r7.y
mul r7.z, r7.x, r7.y
dp3 r7.w, r2, r6
max r7.w, r7.w, r11.x
mad r7.z, -r7.z, c84.w, r11.z
max r7.z, r7.z, r11.x
mul r7.w, r7.w, r7.z
mad r5.xyz, c84, r7.w, r5
sub r6, c73, r0
dp3 r7.x, r6, r6
max r7.x, r7.x, r11.w
rsq r7.y, r7.x
mul r6, r6, r7.y
mul r7.z, r7.x, r7.y
dp3 r7.w, r2, r6
max r7.w, r7.w, r11.x
mad r7.z, -r7.z, c85.w, r11.z
max r7.z, r7.z, r11.x
mul r7.w, r7.w, r7.z
mad r5.xyz, c85, r7.w, r5
sub r6, c74, r0
dp3 r7.x, r6, r6
max r7.x, r7.x, r11.w
rsq r7.y, r7.x
mul r6, r6, r7.y
mul r7.z, r7.x, r7.y
dp3 r7.w, r2, r6
max r7.w, r7.w, r11.x
mad r7.z, -r7.z, c86.w, r11.z
max r7.z, r7.z, r11.x
mul r7.w, r7.w, r7.z
mad r5.xyz, c86, r7.w, r5
sub r6, c75, r0
dp3 r7.x, r6, r6
max r7.x, r7.x, r11.w
rsq r7.y, r7.x
mul r6, r6, r7.y
mul r7.z, r7.x, r7.y
dp3 r7.w, r2, r6
max r7.w, r7.w, r11.x
mad r7.z, -r7.z, c87.w, r11.z
max r7.z, r7.z, r11.x
mul r7.w, r7.w, r7.z
mad r5.xyz, c87, r7.w, r5
sub r6, c76, r0
dp3 r7.x, r6, r6
max r7.x, r7.x, r11.w
rsq r7.y, r7.x
mul r6, r6, r7.y
mul r7.z, r7.x, r7.y
dp3 r7.w, r2, r6
max r7.w, r7.w, r11.x
mad r7.z, -r7.z, c88.w, r11.z
max r7.z, r7.z, r11.x
mul r7.w, r7.w, r7.z
mad r5.xyz, c88, r7.w, r5
sub r6, c77, r0
dp3 r7.x, r6, r6
max r7.x, r7.x, r11.w
rsq r7.y, r7.x
mul r6, r6, r7.y
mul r7.z, r7.x, r7.y
dp3 r7.w, r2, r6
max r7.w, r7.w, r11.x
mad r7.z, -r7.z, c89.w, r11.z
max r7.z, r7.z, r11.x
mul r7.w, r7.w, r7.z
mad r5.xyz, c89, r7.w, r5
sub r6, c78, r0
dp3 r7.x, r6, r6
max r7.x, r7.x, r11.w
rsq r7.y, r7.x
mul r6, r6, r7.y
mul r7.z, r7.x, r7.y
dp3 r7.w, r2, r6
max r7.w, r7.w, r11.x
mad r7.z, -r7.z, c90.w, r11.z
max r7.z, r7.z, r11.x
mul r7.w, r7.w, r7.z
mad r5.xyz, c90, r7.w, r5
sub r6, c79, r0
dp3 r7.x, r6, r6
max r7.x, r7.x, r11.w
rsq r7.y, r7.x
mul r6, r6, r7.y
mul r7.z, r7.x, r7.y
dp3 r7.w, r2, r6
max r7.w, r7.w, r11.x
mad r7.z, -r7.z, c91.w, r11.z
max r7.z, r7.z, r11.x
mul r7.w, r7.w, r7.z
mad r5.xyz, c91, r7.w, r5
mov oD0, r5
mov oT0, v4
// fog = (fog out - depth) / (fog out - fog in)
mov r8, c9
mad oFog, -r1.w, r8.x, r8.y
