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
    // A model's bounds hold every corner of its drawn quads, or the model is never taken
    // for out of view.
    for (int m = 0; m < manager.Count(); ++m) {
        TKVS_ModelRange range;
        manager.GetRange(m, range);
        const TKVS_ModelBounds bounds = manager.GetBounds(m);
        for (int q = range.First; q < range.First + range.Count; ++q) {
            if (manager.QuadTextureSlot(q) >= KVS_SlotCount)
                continue;
            if (!bounds.Bounded)
                std::abort();
            for (int k = 0; k < 4; ++k)
                for (int a = 0; a < 3; ++a) {
                    const float v = vertices[static_cast<size_t>(q) * KVS_FloatsPerSide + 5 * k + a];
                    if (!(v >= bounds.Lo[a] && v <= bounds.Hi[a]))
                        std::abort();
                }
        }
    }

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
