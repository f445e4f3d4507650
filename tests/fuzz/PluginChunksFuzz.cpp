// The Texture plug-in's saved data as the host hands it back: a scene stream
// of the map's chunks, its parameter block and its coordinates, then the map's
// own chunks alone. Whatever the stream, loading reports an error or loads.
#include "TestHost.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!PluginLibrary::Get().Loaded()) std::abort();
    const std::vector<uint8_t> bytes(data, data + size);
    {
        auto map = NewMap(TRUE);
        LoadScene(bytes, map->Map());
        // The loaded map must still save.
        SaveScene(map->Map());
    }
    {
        auto map = NewMap(TRUE);
        ChunkLoader loader(data, size);
        map->Map()->Load(&loader);
        SaveMapChunks(map->Map());
    }
    return 0;
}
