// Feeds arbitrary bytes to the "models.dat" reader, builds what it kept and checks that
// writing it back and reading that again gives the same file.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/Stream.h"
#include "scene/KVS3_Models.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemoryStream input;
    if (size > 0)
        input.WriteBuffer(data, size);
    input.SetPosition(0);

    TKVS_ModelManager manager;
    manager.LoadFromStream(input);
    std::vector<float> vertices;
    manager.BuildGeometry(vertices);
    for (int q = 0; q < manager.QuadCount(); ++q)
        (void)manager.QuadTextureSlot(q);

    TMemoryStream first;
    manager.SaveToStream(first);
    first.SetPosition(0);
    TKVS_ModelManager again;
    again.LoadFromStream(first);
    TMemoryStream second;
    again.SaveToStream(second);
    if (first.Data() != second.Data())
        std::abort();
    return 0;
}
