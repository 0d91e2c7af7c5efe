#pragma once
// The vector and matrix helpers the renderer needs, over GLM.
//
// Convention: a TMatrix is 16 floats stored row by row with points as row vectors, so a
// point p transforms as p x M and a translation sits in the fourth row (elements 12, 13
// and 14). A glm::mat4 holds the same 16 floats in memory, so these matrices go to GL
// untransposed. Indexing a TMatrix as M[r][c] gives row r, column c of that convention.
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

using TAffineVector = glm::vec3;
using TVector = glm::vec4;
using TMatrix = glm::mat4;

// The identity matrix.
extern const TMatrix IdentityHmgMatrix;

TAffineVector AffineVectorMake(float x, float y, float z);
TVector VectorMake(float x, float y, float z, float w = 0.0f);

TMatrix CreateTranslationMatrix(const TAffineVector& v);
TMatrix CreateScaleMatrix(const TAffineVector& v);
// Rotation about anAxis (normalised here; a zero axis stays zero) by angle radians. As a
// row-vector matrix it turns points by -angle about the axis.
TMatrix CreateRotationMatrix(const TAffineVector& anAxis, float angle);
// m1 x m2: applying the result equals applying m1 first, then m2.
TMatrix MatrixMultiply(const TMatrix& m1, const TMatrix& m2);
// The same product element by element (each element summed from zero in the order
// k = 0 .. 3): the plain form MatrixMultiply must equal to the bit, kept for the tests
// and the benchmark that check it.
TMatrix MatrixMultiplyByElement(const TMatrix& m1, const TMatrix& m2);
// The gluPerspective matrix; the field of view (degrees) is clamped to 0..179.9.
TMatrix CreatePerspectiveMatrix(float fov, float aspect, float zNear, float zFar);
// The glOrtho matrix.
TMatrix CreateOrthoMatrix(float left, float right, float bottom, float top, float zNear,
                          float zFar);

float DegToRad(float degrees);
double DegToRad(double degrees);
