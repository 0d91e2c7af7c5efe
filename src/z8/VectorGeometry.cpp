/*
 * Builds the row-vector transforms the renderer uses: translation, scale, rotation, perspective
 * and orthographic projection, plus the product that chains them. The translation, scale, rotation
 * and orthographic builders start from the identity and overwrite only the elements they need,
 * while the perspective path starts from zero because its last element must stay 0. No function
 * keeps state, so the order of calls matters only in how the caller multiplies the results.
 */
#include "z8/VectorGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const TMatrix IdentityHmgMatrix(1.0f);

TAffineVector AffineVectorMake(float x, float y, float z) { return TAffineVector(x, y, z); }

TVector VectorMake(float x, float y, float z, float w) { return TVector(x, y, z, w); }

TMatrix CreateTranslationMatrix(const TAffineVector& v)
{
    TMatrix m = IdentityHmgMatrix;
    m[3][0] = v.x;
    m[3][1] = v.y;
    m[3][2] = v.z;
    return m;
}

TMatrix CreateScaleMatrix(const TAffineVector& v)
{
    TMatrix m = IdentityHmgMatrix;
    m[0][0] = v.x;
    m[1][1] = v.y;
    m[2][2] = v.z;
    return m;
}

TMatrix CreateRotationMatrix(const TAffineVector& anAxis, float angle)
{
    // Works on a copy so the caller's axis keeps its length; the guard below avoids dividing by
    // zero, which would fill the matrix with NaN.
    TAffineVector a = anAxis;
    const float len = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    if (len > 0.0f)
        a /= len;
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const float t = 1.0f - c;
    TMatrix m = IdentityHmgMatrix;
    m[0][0] = t * a.x * a.x + c;
    m[0][1] = t * a.x * a.y - a.z * s;
    m[0][2] = t * a.z * a.x + a.y * s;
    m[1][0] = t * a.x * a.y + a.z * s;
    m[1][1] = t * a.y * a.y + c;
    m[1][2] = t * a.y * a.z - a.x * s;
    m[2][0] = t * a.z * a.x - a.y * s;
    m[2][1] = t * a.y * a.z + a.x * s;
    m[2][2] = t * a.z * a.z + c;
    return m;
}

TMatrix MatrixMultiply(const TMatrix& m1, const TMatrix& m2)
{
    // Row i of the product is the rows of m2 weighted by row i of m1, summed from zero in
    // the order k = 0 .. 3: the element-by-element loop's operations, four at a time, so
    // every element rounds exactly as there.
    using Row = float __attribute__((vector_size(16)));
    Row b[4];
    // A TMatrix keeps each row in four adjacent floats, so one copy loads b[k] with row k of m2.
    std::memcpy(b, &m2[0][0], sizeof(b));
    TMatrix r;
    for (int i = 0; i < 4; ++i) {
        Row sum = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int k = 0; k < 4; ++k) {
            const float a = m1[i][k];
            const Row weight = {a, a, a, a};
            sum = sum + weight * b[k];
        }
        std::memcpy(&r[i][0], &sum, sizeof(sum));
    }
    return r;
}

TMatrix MatrixMultiplyByElement(const TMatrix& m1, const TMatrix& m2)
{
    TMatrix r(0.0f);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += m1[i][k] * m2[k][j];
            r[i][j] = sum;
        }
    return r;
}

static TMatrix CreateFrustumMatrix(float left, float right, float bottom, float top,
                                   float zNear, float zFar)
{
    TMatrix m(0.0f);
    m[0][0] = 2.0f * zNear / (right - left);
    m[1][1] = 2.0f * zNear / (top - bottom);
    m[2][0] = (right + left) / (right - left);
    m[2][1] = (top + bottom) / (top - bottom);
    m[2][2] = -(zFar + zNear) / (zFar - zNear);
    // Puts -z into w, so the later divide by w shrinks distant points; a point at z = -zNear ends
    // at depth -1 and one at z = -zFar at 1.
    m[2][3] = -1.0f;
    m[3][2] = -2.0f * zFar * zNear / (zFar - zNear);
    return m;
}

TMatrix CreatePerspectiveMatrix(float fov, float aspect, float zNear, float zFar)
{
    // The upper limit keeps the half angle below 90 degrees, where the tangent has no finite
    // value. With fov 90, zNear 0.1 and aspect 2, y is 0.1 and x is 0.2.
    fov = std::min(179.9f, std::max(0.0f, fov));
    const float y = zNear * std::tan(DegToRad(fov / 2.0f));
    const float x = y * aspect;
    return CreateFrustumMatrix(-x, x, -y, y, zNear, zFar);
}

TMatrix CreateOrthoMatrix(float left, float right, float bottom, float top, float zNear,
                          float zFar)
{
    TMatrix m = IdentityHmgMatrix;
    // Maps left..right to -1..1 together with m[3][0]: for 0..800 the scale is 0.0025 and the
    // shift -1, so x = 800 lands on 1.
    m[0][0] = 2.0f / (right - left);
    m[1][1] = 2.0f / (top - bottom);
    m[2][2] = -2.0f / (zFar - zNear);
    m[3][0] = -(right + left) / (right - left);
    m[3][1] = -(top + bottom) / (top - bottom);
    m[3][2] = -(zFar + zNear) / (zFar - zNear);
    return m;
}

float DegToRad(float degrees) { return degrees * (3.14159265358979323846f / 180.0f); }

double DegToRad(double degrees) { return degrees * (3.14159265358979323846 / 180.0); }
