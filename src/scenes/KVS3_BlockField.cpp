/*
 * Selects field-style spawning, movement and scaling by setting IsField before Init.
 */
#include "scenes/KVS3_BlockField.h"

TKVS3_SM_BlockField::TKVS3_SM_BlockField() : TKVS3_SM_FallingBlocks("TKVS3_SM_BlockField")
{
    Name = "Blockfield";
    IsField = 1;
    FBackgroundID = 1;
    FSettingsPage = 1;
}
