vs_2_0
#if LIGHTS > 1 && defined(ALTPROFILE)
defi i0, 3, 0, 1, 0
#elif 1
#else
#endif
dcl_texcoord1 v1
loop aL, i0
add r0, r0, c[aL + 72]
endloop
if b0
call l0
endif
ret
label l0
sincos r1.xy, r0.x, c0, c1
ret
