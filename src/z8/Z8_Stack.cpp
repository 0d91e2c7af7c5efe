/*
 * Keeps matrices in one heap block: Count slots are in use, the top is Items[Count - 1], and a
 * popped matrix stays in its slot until a later Push writes over it.
 */
#include "z8/Z8_Stack.h"

#include <algorithm>

TZ8_Stack::TZ8_Stack() { Clear(true); }

TZ8_Stack::~TZ8_Stack() { Clear(true); }

void TZ8_Stack::Grow()
{
    ++Count;
    if (Count > Capacity) {
        const int32_t newCapacity = Capacity + 10;
        TMatrix* block = new TMatrix[newCapacity];
        // Capacity still holds the old size, so exactly the old block is copied.
        if (Items)
            std::copy(Items, Items + Capacity, block);
        delete[] Items;
        Items = block;
        Capacity = newCapacity;
    }
}

void TZ8_Stack::Push(const TMatrix& Matrix)
{
    // The copy comes first: Matrix may live in the block that Grow reallocates.
    const TMatrix copy = Matrix;
    Grow();
    Items[Count - 1] = copy;
}

void TZ8_Stack::Pop(TMatrix& Matrix)
{
    if (Count >= 1) {
        --Count;
        Matrix = Items[Count];
    } else {
        Matrix = IdentityHmgMatrix;
    }
}

void TZ8_Stack::Clear(bool FreeMemory)
{
    Count = 0;
    if (FreeMemory) {
        Capacity = 0;
        delete[] Items;
        Items = nullptr;
    }
}
