// Shadow casters into a projector's shadow map: the position through
// c0-c3 alone (view x projection of the projector view, or world x view x
// projection for strips that carry their own matrix), opaque black as the
// diffuse colour, texture set 0 passed on for casters cut out by their
// texture's alpha. Rows for row vectors.
vs_1_1
dcl_position v0
dcl_texcoord0 v4
def c24, 0.0, 0.5, 1.0, 0.000001
mul r1, v0.x, c0
mad r1, v0.y, c1, r1
mad r1, v0.z, c2, r1
add oPos, r1, c3
mov oD0, c24.xxxz
mov oT0, v4
