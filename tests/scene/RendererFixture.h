#pragma once
// A scene manager of the test's own over a scratch HOME, for the tests that need no GPU:
// whatever it loads or saves ("ss.dat", "bgs.dat") stays in the scratch folder.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/CommonOID.h"
#include "scene/KVS3_Renderer.h"
#include "support/ScratchHome.h"

class RendererFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Init_CommonOID();
        Renderer = std::make_unique<TKVS3_Renderer>();
    }
    void TearDown() override
    {
        Renderer.reset();
        Done_CommonOID();
    }

    testsupport::ScratchHome FHome;
};
