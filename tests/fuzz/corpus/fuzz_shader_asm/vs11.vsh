vs.1.1
#ifdef ALTPROFILE
dcl_position v0
#endif
mov a0.x, v0.x
mov r0, BASE
mul r1, v0.x, c0
mad r1, v0.y, c1, r1
m4x4 oPos, r1, c4 ; clip
mov oT0.xy, -v0
