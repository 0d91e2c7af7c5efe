// The matrix product must give the same bits as the plain element-by-element loop, since
// the scenes' pixels depend on every rounding of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "z8/VectorGeometry.h"

namespace {

void ExpectSameBits(const TMatrix& a, const TMatrix& b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // A NaN's sign and payload follow whichever operand the compiler puts first
            // (it may swap the two sides of an addition), and no pixel depends on them.
            if (std::isnan(a[i][j]) && std::isnan(b[i][j]))
                continue;
            uint32_t x, y;
            std::memcpy(&x, &a[i][j], 4);
            std::memcpy(&y, &b[i][j], 4);
            EXPECT_EQ(x, y) << "element " << i << ", " << j << ": " << a[i][j] << " vs " << b[i][j];
        }
}

TEST(MatrixProduct, SameBitsAsTheElementLoopOnRandomMatrices)
{
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> small(-2.0f, 2.0f);
    std::uniform_real_distribution<float> wide(-1.0e6f, 1.0e6f);
    for (int n = 0; n < 2000; ++n) {
        TMatrix a, b;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                a[i][j] = n % 2 ? small(gen) : wide(gen);
                b[i][j] = small(gen);
            }
        ExpectSameBits(MatrixMultiply(a, b), MatrixMultiplyByElement(a, b));
    }
}

// Values where adding in another order, fusing a multiply into an add or dropping the
// zero the sum starts from would show.
struct SpecialCase {
    const char* Name;
    float A;
    float B;
};

class MatrixProductSpecial : public ::testing::TestWithParam<SpecialCase> {};

TEST_P(MatrixProductSpecial, SameBitsAsTheElementLoop)
{
    const SpecialCase& C = GetParam();
    TMatrix a = CreateRotationMatrix(AffineVectorMake(0.3f, 1.0f, -0.7f), 1.1f);
    TMatrix b = CreateTranslationMatrix(AffineVectorMake(1.0e7f, -3.0f, 0.1f));
    a[1] = TVector(C.A);  // a whole row, so that a sum can be all zeros
    a[3][0] = -C.A;
    b[2][1] = C.B;
    b[0][3] = C.B;
    ExpectSameBits(MatrixMultiply(a, b), MatrixMultiplyByElement(a, b));
    ExpectSameBits(MatrixMultiply(b, a), MatrixMultiplyByElement(b, a));
}

INSTANTIATE_TEST_SUITE_P(
    Values, MatrixProductSpecial,
    ::testing::Values(
        SpecialCase{"NegativeZeros", -0.0f, -0.0f},
        SpecialCase{"Cancellation", 1.0e8f, 1.0f + 1.0e-7f},
        SpecialCase{"Subnormal", 1.0e-38f, 1.0e-3f},
        SpecialCase{"Infinity", std::numeric_limits<float>::infinity(), 2.0f},
        SpecialCase{"NaN", std::numeric_limits<float>::quiet_NaN(), 1.0f}),
    [](const ::testing::TestParamInfo<SpecialCase>& Info) { return std::string(Info.param.Name); });

}  // namespace
