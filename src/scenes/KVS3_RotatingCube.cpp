/*
 * Spins one block on a tilted axis and, in random mode, exchanges it for another when the scene's
 * clock reaches FRandomTime. Reset chooses the starting block, then every Draw passes the frame
 * time to Advance before it adds the block to the renderer's shared batch and flushes it. Advance
 * makes no GL call.
 */
#include <epoxy/gl.h>

#include "scenes/KVS3_RotatingCube.h"

#include "foundation/CommonOID.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Window.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Timer.h"

TKVS3_SM_RotatingCube::TKVS3_SM_RotatingCube() : TKVS3_BasicRenderer("TKVS3_SM_RotatingCube")
{
    Name = "Rotating Cube";
    FBackgroundID = 0;
    // The last argument is the field's size in bytes, so it has to change together with the
    // field's type.
    AddSetting("FRandom", SL_Binary, &FRandom, 1);
    AddSetting("FRandomTime", SL_Binary, &FRandomTime, 4);
    AddSetting("FAngle[1]", SL_Binary, &FAngle[1], 4);
    AddSetting("FStartBlockIDs[0]", SL_Binary, &FStartBlockIDs[0], 2);
    AddSetting("FStartBlockIDs[1]", SL_Binary, &FStartBlockIDs[1], 2);
}

void TKVS3_SM_RotatingCube::Init()
{
    TKVS3_BasicRenderer::Init();
}

void TKVS3_SM_RotatingCube::Reset()
{
    TKVS3_BasicRenderer::Reset();
    Time = 0;
    FAngle[0] = 0.0f;
    if (FRandom == 0) {
        StartBlock = Blocks ? Blocks->Find(FStartBlockIDs[0], FStartBlockIDs[1]) : nullptr;
        if (!StartBlock && Blocks && Blocks->Count() > 0)
            StartBlock = Blocks->GetBlock(0);
        CurrentBlock = StartBlock;
    } else {
        CurrentBlock = nullptr;
    }
    if (!CurrentBlock && Blocks)
        CurrentBlock = Blocks->RandomBlock(nullptr);
}

void TKVS3_SM_RotatingCube::Advance(double FrameTime)
{
    if (FRandom != 0) {
        Time += FrameTime;
        if (Time >= FRandomTime) {
            // Subtracting the period keeps the overrun: with a period of 10, a clock of 10.02 goes
            // on from 0.02.
            Time -= FRandomTime;
            CurrentBlock = Blocks ? Blocks->RandomBlock(CurrentBlock) : nullptr;
        }
    }
    FAngle[0] += static_cast<float>(FrameTime * 30.0);
    // 359.5 becomes -0.5, the same orientation, so the angle stays small.
    if (FAngle[0] > 359.0f)
        FAngle[0] -= 360.0f;
}

void TKVS3_SM_RotatingCube::Draw()
{
    TKVS3_BasicRenderer::Draw();
    if (!CurrentBlock)
        return;
    Advance(CurrentFrameTime());
    // Checked again because Advance may have replaced the block with null.
    if (!CurrentBlock || !Renderer || !Renderer->CubeShader)
        return;

    if (BlockAtlas)
        BlockAtlas->Bind();
    Renderer->BeginCubeDraw();
    OGL->ResetModelMatrix();
    OGL->Translate(0.0f, 0.0f, -60.0f);
    OGL->Rotate(0.0f, 1.0f, 1.0f, FAngle[0]);
    OGL->Rotate(1.0f, 0.0f, 0.0f, FAngle[1]);
    OGL->Scale(16.0f, 16.0f, 16.0f);
    if (Renderer->BlockBatch) {
        Renderer->BlockBatch->AddCentred(*CurrentBlock);
        Renderer->BlockBatch->Flush();
    }
}
