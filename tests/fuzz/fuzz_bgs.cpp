// Feeds arbitrary bytes to the "bgs.dat" reader and checks that it keeps only complete
// records, and that writing what it kept and reading that again gives the same file.
#include <cstdint>
#include <cstdlib>

#include "platform/Stream.h"
#include "scene/KVS3_Renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemoryStream input;
    if (size > 0)
        input.WriteBuffer(data, size);
    input.SetPosition(0);
    TKVS3_BackgroundList list;
    ReadBackgroundFile(input, list);
    // The smallest record is 18 bytes, after the 4-byte count.
    if (size < 4 ? !list.empty() : list.size() > (size - 4) / 18)
        std::abort();
    for (const auto& rec : list)
        if (rec->TexID != -1 || rec->Image)
            std::abort();

    TMemoryStream first;
    WriteBackgroundFile(first, list, 0);
    first.SetPosition(0);
    TKVS3_BackgroundList again;
    ReadBackgroundFile(first, again);
    if (again.size() != list.size())
        std::abort();
    TMemoryStream second;
    WriteBackgroundFile(second, again, 0);
    if (first.Data() != second.Data())
        std::abort();
    return 0;
}
