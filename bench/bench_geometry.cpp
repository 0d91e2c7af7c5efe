// Nanoseconds per call of the matrix product the scenes use for every block and glyph.
#include <chrono>
#include <cstdio>

#include "z8/VectorGeometry.h"

int main()
{
    TMatrix a = CreateRotationMatrix(AffineVectorMake(0.3f, 1.0f, -0.7f), 1.1f);
    const TMatrix b = CreateTranslationMatrix(AffineVectorMake(1.0f, -3.0f, 0.1f));
    const int calls = 20000000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        a = MatrixMultiply(b, a);
        // Kept from growing without bound, and dependent on the last result.
        a[3][0] = a[3][1] = a[3][2] = 0.0f;
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    std::printf("MatrixMultiply: %.1f ns a call (%d calls; checksum %g)\n", ns / calls, calls,
                static_cast<double>(a[0][0] + a[1][1] + a[2][2]));
    return 0;
}
