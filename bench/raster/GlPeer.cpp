/*
 * Replays a scene through OpenGL on an off-screen OSMesa context and times it. RunPeer turns the
 * scene's Direct3D state into GL state once, has Upload build the textures, then loops over the
 * draws Scene::Frame gives. GL's current context is the state both functions share, so it must
 * exist before the first upload and outlast the last delete. Without VX_HAVE_OSMESA, stubs with
 * the same signatures take their place.
 */
#include "GlPeer.h"

#ifdef VX_HAVE_OSMESA

// Has to precede the GL headers, or glext.h leaves out prototypes such as glGenProgramsARB.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/osmesa.h>
// osmesa.h brings gl.h
#include <GL/glext.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace vxr::scenes {

namespace {

// The ps_2_0 program of the shader scene, instruction for instruction.
const char* const kFragmentProgram =
    "!!ARBfp1.0\n"
    "PARAM c0 = {0.5, 0.25, 2, 1};\n"
    "PARAM c1 = {0.3, 0.59, 0.11, 0};\n"
    "TEMP r0, r1, r2, r3;\n"
    "TEX r0, fragment.texcoord[0], texture[0], 2D;\n"
    "MUL r1, fragment.texcoord[0], c0.z;\n"
    "TEX r1, r1, texture[0], 2D;\n"
    "MUL r0, r0, fragment.color;\n"
    "LRP r2, c0.x, r0, r1;\n"
    "DP3 r3, r2, c1;\n"
    "MAD r2, r3, c0.y, r2;\n"
    "MAX r2, r2, c1.w;\n"
    "MIN r2, r2, c0.w;\n"
    "MOV r2.w, c0.w;\n"
    "MOV result.color, r2;\n"
    "END\n";

// Leaves `unit` active with the texture bound, so the environment and enable calls at the end land
// on that unit. The caller owns the returned name.
GLuint Upload(const Checker& c, GLenum unit) {
    glActiveTexture(unit);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    for (uint32_t l = 0; l < c.view.levelCount; ++l) {
        const SurfaceView& s = c.view.levels[0][l];
        // GL_RGB8 drops the unused fourth byte, so modulating keeps the alpha that came in from
        // the vertex.
        glTexImage2D(GL_TEXTURE_2D, GLint(l), GL_RGB8, GLsizei(s.width), GLsizei(s.height), 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, s.bits);
    }
    // D3DTEXF_LINEAR min and mag with D3DTEXF_POINT between levels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    return name;
}

}  // namespace

bool PeerAvailable() {
    return true;
}

// Scene::Use must have succeeded first, as state, vertices and indices are read from it. `seconds`
// is written only on success.
bool RunPeer(Scene& scene, int frames, double& seconds, std::string& error) {
    const uint32_t w = scene.Width(), h = scene.Height();
    OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_BGRA, 24, 8, 0, nullptr);
    if (!ctx) {
        error = "OSMesaCreateContextExt failed";
        return false;
    }
    std::vector<uint8_t> buffer(size_t(w) * h * 4);
    if (!OSMesaMakeCurrent(ctx, buffer.data(), GL_UNSIGNED_BYTE, GLsizei(w), GLsizei(h))) {
        OSMesaDestroyContext(ctx);
        error = "OSMesaMakeCurrent failed";
        return false;
    }
    const PipelineState& st = scene.state;
    glViewport(0, 0, GLsizei(w), GLsizei(h));
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
    glClearColor(0x20 / 255.0f, 0x40 / 255.0f, 0x60 / 255.0f, 1.0f);
    glClearDepth(1.0);

    // Direct3D's row-vector matrices load as OpenGL's column-major ones;
    // clip z goes from [0, w] to [-w, w].
    glMatrixMode(GL_PROJECTION);
    // Read in columns of four, this gives z' = 2z - w: z = 0 becomes -w and z = w stays w.
    const GLfloat depthRange[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, -1, 1};
    glLoadMatrixf(depthRange);
    glMultMatrixf(&st.projection._11);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    // One directional light, ambient from the render state, material
    // colours from the vertices (white, alpha from the vertex).
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const D3DLIGHT9& light = st.lights[0];
    // Direct3D stores the way light travels, GL the way towards it: {0.3, -0.5, 1} turns into
    // {-0.3, 0.5, -1}. The final 0 makes it directional.
    const GLfloat toLight[4] = {-light.Direction.x, -light.Direction.y, -light.Direction.z, 0};
    const GLfloat diffuse[4] = {light.Diffuse.r, light.Diffuse.g, light.Diffuse.b, light.Diffuse.a};
    const GLfloat none[4] = {0, 0, 0, 1};
    // GL transforms the position by the modelview matrix current at this call, so it must come
    // while that is still the identity, before a frame loads a world matrix.
    glLightfv(GL_LIGHT0, GL_POSITION, toLight);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_AMBIENT, none);
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    // Only the blue byte is read, so the ambient must be grey: 0xFF303030 gives 48/255, about
    // 0.19.
    const float a = float(st.renderStates[D3DRS_AMBIENT] & 0xFF) / 255.0f;
    const GLfloat ambient[4] = {a, a, a, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);

    const GLuint base = Upload(scene.base, GL_TEXTURE0);
    GLuint detail = 0;
    const bool twoStages = scene.workload == Workload::BlendedWalls;
    if (twoStages) detail = Upload(scene.detail, GL_TEXTURE1);
    if (scene.state.renderStates[D3DRS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    GLuint program = 0;
    if (scene.workload == Workload::ShaderWalls) {
        glGenProgramsARB(1, &program);
        glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, program);
        glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(kFragmentProgram)),
                           kFragmentProgram);
        if (glGetError() != GL_NO_ERROR) {
            // The text belongs to GL, so it is copied into `error` before the context is
            // destroyed.
            error = reinterpret_cast<const char*>(glGetString(GL_PROGRAM_ERROR_STRING_ARB));
            OSMesaDestroyContext(ctx);
            return false;
        }
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
    }

    // GL keeps these pointers and reads through them at each draw, so the vertex vector must not
    // change until the last frame is done.
    const Vertex* v = scene.vertices.data();
    const GLsizei stride = sizeof(Vertex);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, &v->x);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, stride, &v->nx);
    glEnableClientState(GL_COLOR_ARRAY);
    // A D3DCOLOR lies in memory as B, G, R, A on little-endian machines, hence GL_BGRA as the
    // size.
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, &v->color);
    for (int unit = 0; unit < (twoStages ? 2 : 1); ++unit) {
        glClientActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        // Both units read the same u and v, as BlendCascade's texture coordinate index 0 asks for
        // stage 1.
        glTexCoordPointer(2, GL_FLOAT, stride, &v->u);
    }

    auto frame = [&](int f) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (const Scene::Draw& d : scene.Frame(f)) {
            // Replaces the previous draw's matrix instead of multiplying onto it. The scene's
            // matrices only translate, so normals keep unit length without GL_NORMALIZE.
            glLoadMatrixf(&d.world._11);
            glDrawElements(GL_TRIANGLES, GLsizei(scene.indices.size()), GL_UNSIGNED_SHORT, scene.indices.data());
        }
        // Waits until the pixels are drawn; otherwise the clock could stop with work still queued.
        glFinish();
    };
    // Keeps first-draw costs out of the timing; the timed loop then starts at frame 0 again.
    frame(0);
    const auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) frame(f);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    if (program) glDeleteProgramsARB(1, &program);
    glDeleteTextures(1, &base);
    if (detail) glDeleteTextures(1, &detail);
    OSMesaDestroyContext(ctx);
    return true;
}

}  // namespace vxr::scenes

#else

namespace vxr::scenes {

bool PeerAvailable() {
    return false;
}

// Fails with a reason and leaves `seconds` untouched.
bool RunPeer(Scene&, int, double&, std::string& error) {
    error = "built without OSMesa (libosmesa6-dev)";
    return false;
}

}  // namespace vxr::scenes

#endif
