// Feeds arbitrary bytes to the "blocks.dat" reader, walks what each kept block would
// draw and checks that writing the list back and reading that again gives the same file.
#include <cstdint>
#include <cstdlib>

#include "platform/Stream.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Models.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!Models) {
        // A small model list, so model indexes both inside and outside it occur.
        Init_KVS3_Models();
        Init_KVS3_Blocks();
        TKVS_Model* model = Models->Add("m");
        model->AddSide()->TextureSlot = 1;
        model->AddSide()->TextureSlot = 9;
        std::vector<float> vertices;
        Models->BuildGeometry(vertices);
    }
    TMemoryStream input;
    if (size > 0)
        input.WriteBuffer(data, size);
    input.SetPosition(0);
    Blocks->LoadFromStream(input);
    for (int i = 0; i < Blocks->Count(); ++i)
        (void)BlockFaceDraws(*Blocks->GetBlock(i));
    (void)Blocks->RandomBlock(Blocks->Count() > 0 ? Blocks->GetBlock(0) : nullptr);

    TMemoryStream first;
    Blocks->SaveToStream(first);
    first.SetPosition(0);
    Blocks->LoadFromStream(first);
    TMemoryStream second;
    Blocks->SaveToStream(second);
    // Names are trimmed on reading, so only the second write is fixed.
    second.SetPosition(0);
    Blocks->LoadFromStream(second);
    TMemoryStream third;
    Blocks->SaveToStream(third);
    if (second.Data() != third.Data())
        std::abort();
    return 0;
}
