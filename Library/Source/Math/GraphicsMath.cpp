/*
 * Vector, matrix, view and colour helpers, followed by two small double-precision solvers.
 * Matrices are 16 floats applied to row vectors, with the translation in elements 12 to 14. The
 * D3DX calls work on local copies whose result is then copied out, and projections are stored only
 * when every element is finite. Most functions depend on their arguments alone; SetFpuPrecision
 * also uses the precision saved at construction, and ReflectMatrix can use the object's own
 * matrix.
 */
#include "GraphicsMath.h"

#include <cmath>
#include <cstring>

#include "D3DXMath.h"
#include "WinSysCpu.h"

GraphicsMath* TheGraphicsMath = nullptr;

static constexpr uint16_t kPrecisionBits = 0x300;
static constexpr uint16_t kDoublePrecision = 0x200;

// Mode 1 of SetFpuPrecision restores the precision in force here, so the object must be built
// before anything changes it.
GraphicsMath::GraphicsMath() : Matrix(true), mSavedPrecision(ReadFpuControlWord() & kPrecisionBits) {}

void GraphicsMath::MultiplyAdd(const float a[3], const float b[3], const float c[3], float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] * b[i] + c[i];
}

void GraphicsMath::ScaleAdd(const float v[3], float s, const float c[3], float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = s * v[i] + c[i];
}

void GraphicsMath::Normalize(float v[3]) {
    const float len = std::sqrt(Dot(v, v));
    if (len > 0.0f)
        for (int i = 0; i < 3; ++i) v[i] /= len;
}

void GraphicsMath::Lerp(const float a[3], const float b[3], float out[3], float t) {
    for (int i = 0; i < 3; ++i) out[i] = (1.0f - t) * a[i] + t * b[i];
}

void GraphicsMath::LerpColor(const float a[3], const float b[3], float out[3], float t) {
    Lerp(a, b, out, t);
    // Only the upper end is limited; a t outside 0 to 1 can still give negative components.
    for (int i = 0; i < 3; ++i)
        if (out[i] > 1.0f) out[i] = 1.0f;
}

// Uses the upper 3x3 part only, so the translation is ignored. The result is gathered in r first,
// which lets out be the same array as v.
void GraphicsMath::RotateVector(const float v[3], float out[3], const float m[16]) {
    float r[3];
    for (int c = 0; c < 3; ++c) r[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c];
    std::memcpy(out, r, sizeof r);
}

void GraphicsMath::TransformPoint(const float v[3], float out[3], const float m[16]) {
    float r[3];
    RotateVector(v, r, m);
    for (int c = 0; c < 3; ++c) out[c] = r[c] + m[12 + c];
}

void GraphicsMath::MultiplyMatrices(const float a[16], const float b[16], float out[16]) {
    Matrix::MultiplyFloats(a, b, out);
}

float GraphicsMath::Dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void GraphicsMath::Cross(const float a[3], const float b[3], float out[3]) {
    const float r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    std::memcpy(out, r, sizeof r);
}

float GraphicsMath::DistanceSquared(const float a[3], const float b[3]) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return Dot(d, d);
}

void GraphicsMath::SetFpuPrecision(int32_t mode, int32_t) {
    uint16_t bits;
    if (mode == 1)
        bits = mSavedPrecision;
    else if (mode == 2)
        bits = kDoublePrecision;
    else
        return;
    // Only the precision bits change; the rounding mode and the exception masks stay as they are.
    WriteFpuControlWord(static_cast<uint16_t>((ReadFpuControlWord() & ~kPrecisionBits) | bits));
}

void GraphicsMath::ReflectionMatrix(const float plane[4], float out[16]) {
    const D3DXPLANE p(plane);
    D3DXMATRIX r;
    D3DXMatrixReflect(&r, &p);
    std::memcpy(out, static_cast<const float*>(r), sizeof(float) * 16);
}

void GraphicsMath::ReflectMatrix(const float* m, const float plane[4], float out[16]) const {
    float reflection[16];
    ReflectionMatrix(plane, reflection);
    MultiplyMatrices(m ? m : Floats(), reflection, out);
}

// D3DXPlaneTransform multiplies the plane's four terms by the matrix as it stands. To carry a
// plane along with points moved by a matrix T, m must therefore be the inverse transpose of T.
void GraphicsMath::TransformPlane(float out[4], const float plane[4], const float m[16]) {
    const D3DXPLANE p(plane);
    const D3DXMATRIX mat(m);
    D3DXPLANE r;
    D3DXPlaneTransform(&r, &p, &mat);
    std::memcpy(out, static_cast<const float*>(r), sizeof(float) * 4);
}

void GraphicsMath::LookAt(const void*, const float eye[3], const float at[3], const float up[3], float out[16]) {
    const D3DXVECTOR3 e(eye), a(at), u(up);
    D3DXMATRIX r;
    D3DXMatrixLookAtLH(&r, &e, &a, &u);
    std::memcpy(out, static_cast<const float*>(r), sizeof(float) * 16);
}

// Copies the matrix out only when every element is finite.
static bool StoreFinite(const D3DXMATRIX& r, float out[16]) {
    const float* f = r;
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(f[i])) return false;
    std::memcpy(out, f, sizeof(float) * 16);
    return true;
}

bool GraphicsMath::OrthoProjection(const ViewTerms& v, float out[16]) {
    // The extent is measured from the centre: 5 gives a view 10 units wide and high.
    const float size = 2.0f * v.orthoExtent;
    if (size == 0.0f || v.zNear == v.zFar) return false;
    D3DXMATRIX r;
    D3DXMatrixOrthoLH(&r, size, size, v.zNear, v.zFar);
    return StoreFinite(r, out);
}

bool GraphicsMath::PerspectiveProjection(const ViewTerms& v, float out[16]) {
    if (v.width <= 0 || v.height <= 0 || v.zNear == v.zFar) return false;
    D3DXMATRIX r;
    // A centre in the middle of the rectangle, such as x 0, width 640 and xCenter 320, takes the
    // symmetric form.
    if (v.x + v.width / 2 == v.xCenter && v.y + v.height / 2 == v.yCenter) {
        D3DXMatrixPerspectiveFovLH(&r, v.fovV, static_cast<float>(v.width) / static_cast<float>(v.height), v.zNear,
                                   v.zFar);
    } else {
        D3DXMatrixPerspectiveOffCenterLH(&r, static_cast<float>(v.x), static_cast<float>(v.x + v.width),
                                         static_cast<float>(v.y), static_cast<float>(v.y + v.height), v.zNear, v.zFar);
    }
    if (v.flags & GMATH_VIEW_MIRROR) r.m[0][0] = -r.m[0][0];
    if (v.flags & GMATH_VIEW_INFINITE_FAR) {
        // These are the far-plane terms for zFar at infinity, scaled by 0.999. Depth becomes 0.999
        // * (z - zNear) / z: 0 at the near plane and nearing 0.999 with distance, so it stays
        // below 1 and nothing is cut off at the far end.
        r.m[2][2] = 1.0f - 0.001f;
        r.m[3][2] = (0.001f - 1.0f) * v.zNear;
    }
    return StoreFinite(r, out);
}

void GraphicsMath::LookFrame(const float point[3], const float direction[3], float roll, float distance, float right[3],
                             float up[3], float forward[3], float position[3]) {
    float f[3] = {direction[0], direction[1], direction[2]};
    Normalize(f);
    Transform turn;
    turn.SetMode(TRANSFORM_MODE_WORLD);
    turn.SetOrientation(1.5707964f, 0.0f, roll);
    float u[3], r[3];
    RotateVector(f, u, turn.Floats());
    Cross(f, u, r);
    // For unit vectors this is the squared sine of the angle between them, so it catches
    // directions within about a millionth of a radian of parallel.
    if (Dot(r, r) < 1e-12f) {
        // Looking along the turn's own axis leaves the direction as it was;
        // take the up vector from the turned z axis instead.
        static const float kZ[3] = {0, 0, 1};
        RotateVector(kZ, u, turn.Floats());
        Cross(f, u, r);
    }
    Normalize(r);
    // Up is kept and forward gives way: this product is the part of the direction perpendicular to
    // up, so the three axes end up at right angles.
    Cross(u, r, f);
    Normalize(f);
    for (int i = 0; i < 3; ++i) {
        right[i] = r[i];
        up[i] = u[i];
        forward[i] = f[i];
        // This is the negative of the place that lies distance behind point. With point z 10,
        // forward z 1 and distance 4, that place is z 6 and -6 is stored.
        position[i] = distance * f[i] - point[i];
    }
}

static float AtMostOne(float v) {
    return v > 1.0f ? 1.0f : v;
}

void GraphicsMath::AmbientColor(const SceneTerms& scene, const LightTerms& light, const MaterialTerms& material,
                                float out[4]) {
    const float i1 = light.present ? light.ambientIntensity : 1.0f;
    const float i2 = light.present ? light.diffuseIntensity : 1.0f;
    const float* c = scene.present ? scene.ambient : light.ambient;
    float m[3] = {1, 1, 1}, e[3] = {0, 0, 0}, alpha = 1.0f;
    if (material.present) {
        const float ms = (material.flags & GMATH_MATERIAL_AMBIENT_SCALED) ? i2 : 1.0f;
        const float es = (material.flags & GMATH_MATERIAL_EMISSIVE_SCALED) ? i2 : 1.0f;
        for (int i = 0; i < 3; ++i) {
            m[i] = material.ambient[i] * ms;
            e[i] = material.emissive[i] * es;
        }
        alpha = material.diffuseAlpha;
    }
    // Emissive is added after the product, so the ambient light does not dim it. A product of 0.5
    // plus 0.7 emissive is cut from 1.2 to 1.
    for (int i = 0; i < 3; ++i) out[i] = AtMostOne(c[i] * i1 * m[i] + e[i]);
    out[3] = alpha;
}

void GraphicsMath::DiffuseColor(const LightTerms& light, const MaterialTerms& material, float out[4]) {
    const float k = light.diffuseIntensity;
    const float ms = (material.flags & GMATH_MATERIAL_DIFFUSE_SCALED) ? k : 1.0f;
    for (int i = 0; i < 3; ++i) {
        // With the scaled flag the intensity counts twice: white light on a white material at 0.5
        // gives 0.25. No material gives black here, while AmbientColor then assumes white.
        const float m = material.present ? material.diffuse[i] * ms : 0.0f;
        out[i] = light.diffuse[i] * k * m;
    }
    out[3] = 0.0f;
}

void GraphicsMath::SpecularColor(const LightTerms& light, const MaterialTerms& material, float out[4]) {
    // Without a light out keeps its old contents, and out[3] is not written in either case, so the
    // caller must set them beforehand.
    if (!light.present) return;
    const float k = light.diffuseIntensity;
    const float ms = (material.flags & GMATH_MATERIAL_SPECULAR_SCALED) ? k : 1.0f;
    for (int i = 0; i < 3; ++i) {
        const float m = material.present ? material.specular[i] * ms : 0.0f;
        out[i] = light.diffuse[i] * m;
    }
}

void GraphicsMath::AmbientDiffuseColors(const SceneTerms& scene, const LightTerms& light, float out[4]) {
    float a[3] = {0.5f, 0.5f, 0.5f}, d[3] = {1, 1, 1};
    if (light.present)
        for (int i = 0; i < 3; ++i) {
            a[i] = light.ambient[i];
            d[i] = light.diffuse[i];
        }
    float s = 1.0f;
    if (scene.present) {
        for (int i = 0; i < 3; ++i) a[i] = scene.ambient[i];
        s = scene.shadowIntensity;
    }
    // The gap between diffuse and ambient is the light a shadow takes away, weighted by the shadow
    // intensity. Diffuse 1, ambient 0.2 and intensity 0.5 give 0.6; intensity 0 gives 1. The
    // fourth value is the brightness of the three.
    for (int i = 0; i < 3; ++i) out[i] = 1.0f - (d[i] - a[i]) * s;
    out[3] = 0.3f * out[0] + 0.59f * out[1] + 0.11f * out[2];
}

// One Jacobi rotation of the pair (x, y).
static inline void Rotate(double& x, double& y, double s, double tau) {
    const double g = x, h = y;
    x = g - s * (h + g * tau);
    y = h + s * (g - h * tau);
}

// Takes a symmetric matrix, of which only the diagonal and the upper triangle are read, and
// overwrites that triangle. The eigenvalues come out in d, unsorted, and the eigenvector of d[i]
// is column i of v. After 50 sweeps it returns with what it has.
void GraphicsMath::JacobiEigen3(double a[3][3], double d[3], double v[3][3]) {
    double b[3], z[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) v[i][j] = (i == j) ? 1.0 : 0.0;
        b[i] = d[i] = a[i][i];
    }
    for (int sweep = 0; sweep < 50; ++sweep) {
        double sum = 0;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) sum += std::fabs(a[p][q]);
        if (sum == 0.0) return;
        // The first four sweeps rotate only the larger elements: a sum of 0.9 gives a threshold of
        // 0.02.
        const double threshold = sweep < 4 ? 0.2 * sum / 9.0 : 0.0;
        for (int p = 0; p < 2; ++p) {
            for (int q = p + 1; q < 3; ++q) {
                const double g = 100.0 * std::fabs(a[p][q]);
                // From the sixth sweep on, an element too small to alter either eigenvalue, even a
                // hundredfold, becomes exactly zero, which lets the test on sum end the loop.
                if (sweep >= 5 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
                    a[p][q] = 0.0;
                    continue;
                }
                if (std::fabs(a[p][q]) <= threshold) continue;
                double h = d[q] - d[p], t;
                // When the element is tiny beside h, a / h equals the root below to working
                // precision and avoids squaring a huge theta.
                if (std::fabs(h) + g == std::fabs(h)) {
                    t = a[p][q] / h;
                } else {
                    const double theta = 0.5 * h / a[p][q];
                    // Picks the smaller of the two roots, which keeps the turn at 45 degrees or
                    // less; equal diagonal elements give t = 1.
                    t = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                    if (theta < 0.0) t = -t;
                }
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c, tau = s / (1.0 + c);
                h = t * a[p][q];
                z[p] -= h;
                z[q] += h;
                d[p] -= h;
                d[q] += h;
                a[p][q] = 0.0;
                // Three loops, because each pair must be reached through its place in the upper
                // triangle.
                for (int j = 0; j < p; ++j) Rotate(a[j][p], a[j][q], s, tau);
                for (int j = p + 1; j < q; ++j) Rotate(a[p][j], a[j][q], s, tau);
                for (int j = q + 1; j < 3; ++j) Rotate(a[p][j], a[q][j], s, tau);
                for (int j = 0; j < 3; ++j) Rotate(v[j][p], v[j][q], s, tau);
            }
        }
        // Rebuilding d from the summed changes of the sweep keeps rounding errors from piling up.
        for (int p = 0; p < 3; ++p) {
            b[p] += z[p];
            d[p] = b[p];
            z[p] = 0.0;
        }
    }
}

void GraphicsMath::SwapRowRange(double* a, double* b, int32_t first, int32_t last) {
    for (int32_t c = first; c <= last; ++c) {
        const double t = a[c];
        a[c] = b[c];
        b[c] = t;
    }
}

void GraphicsMath::ScaleRowRange(double* row, int32_t first, double factor, int32_t last) {
    for (int32_t c = first; c <= last; ++c) row[c] *= factor;
}

void GraphicsMath::AddScaledRowRange(double* dest, const double* src, double factor, int32_t first, int32_t last) {
    for (int32_t c = first; c <= last; ++c)
        if (src[c] != 0.0) dest[c] += factor * src[c];
}

// Solves n equations held as n rows of n + 1 columns, the last being the right-hand side, which
// ends up as the solution. For 2 4 | 10 and 1 3 | 7 the first row becomes 1 2 | 5, the second 0 1
// | 2, and clearing upwards leaves 1 and 2.
void GraphicsMath::GaussJordan(double** rows, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        if (rows[i][i] == 0.0) {
            int32_t k = i + 1;
            while (k < n && rows[k][i] == 0.0) ++k;
            // No row can supply a pivot, so the system has no single solution. The rows stay
            // partly reduced, and the zero at rows[i][i] is the only sign of it.
            if (k == n) return;
            // Columns left of i are already zero in both rows, so the swap can start at i.
            SwapRowRange(rows[i], rows[k], i, n);
        }
        const double pivot = rows[i][i];
        if (pivot != 1.0) {
            ScaleRowRange(rows[i], i, 1.0 / pivot, n);
            rows[i][i] = 1.0;
        }
        for (int32_t k = 0; k < n; ++k) {
            if (k == i || rows[k][i] == 0.0) continue;
            AddScaledRowRange(rows[k], rows[i], -rows[k][i], i + 1, n);
            rows[k][i] = 0.0;
        }
    }
}
