#pragma once
// A stack of saved model matrices. The block grows 10 matrices at a time and is kept
// across Clear(false), so frames allocate only when they nest deeper than before.
#include <cstdint>

#include "z8/VectorGeometry.h"

class TZ8_Stack {
public:
    TZ8_Stack();
    ~TZ8_Stack();
    TZ8_Stack(const TZ8_Stack&) = delete;
    TZ8_Stack& operator=(const TZ8_Stack&) = delete;

    void Grow();
    void Push(const TMatrix& Matrix);
    // An empty stack gives the identity and stays empty.
    void Pop(TMatrix& Matrix);
    void Clear(bool FreeMemory);

    TMatrix* Items = nullptr;
    int32_t Count = 0;
    int32_t Capacity = 0;
};
