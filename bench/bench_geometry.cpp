// Nanoseconds per call of the matrix product the scenes use for every block and glyph,
// beside the plain element-by-element loop, which must give the same bits.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "z8/VectorGeometry.h"

namespace {

struct Timing {
    double Ns;
    TMatrix Last;
};

template <typename Product>
Timing Time(Product product, int calls)
{
    TMatrix a = CreateRotationMatrix(AffineVectorMake(0.3f, 1.0f, -0.7f), 1.1f);
    const TMatrix b = CreateTranslationMatrix(AffineVectorMake(1.0f, -3.0f, 0.1f));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        a = product(b, a);
        // Kept from growing without bound, and dependent on the last result.
        a[3][0] = a[3][1] = a[3][2] = 0.0f;
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    return {ns / calls, a};
}

}  // namespace

int main()
{
    const int calls = 20000000;
    // Alternating, so that a change in the machine's load shows in both.
    Timing fast{}, byElement{};
    for (int round = 0; round < 3; ++round) {
        const Timing n = Time(MatrixMultiply, calls);
        const Timing f = Time(MatrixMultiplyByElement, calls);
        if (round == 0 || n.Ns < fast.Ns) fast = n;
        if (round == 0 || f.Ns < byElement.Ns) byElement = f;
    }
    const bool same = std::memcmp(&fast.Last, &byElement.Last, sizeof(TMatrix)) == 0;
    std::printf("MatrixMultiply: %.1f ns a call; element by element: %.1f ns a call "
                "(%d calls, best of 3 rounds each; results %s)\n",
                fast.Ns, byElement.Ns, calls, same ? "the same to the bit" : "DIFFER");
    return same ? 0 : 1;
}
