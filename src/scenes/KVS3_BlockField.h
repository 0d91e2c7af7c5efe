#pragma once
// The block field: the falling blocks' particles flying toward the viewer out of a field
// around the centre of the screen, growing as they come. Only the constructor differs.
#include "scenes/KVS3_FallingBlocks.h"

class TKVS3_SM_BlockField : public TKVS3_SM_FallingBlocks {
public:
    TKVS3_SM_BlockField();
};
