// The Direct3D 9 renderer's named device queries.
#include "DX9Pipe.h"
#include "DeviceQuery.h"
#include "FileNames.h"

// Keeps the renderer's named device queries in mQueries: a query enters the list only after its
// creation succeeds, is looked up there without regard to letter case, and must still be listed to
// be destroyed.
int32_t DX9Pipe::CreateQuery(const char* name, D3DQUERYTYPE type, DeviceQuery** out) {
    auto* query = new DeviceQuery;
    if (query->Create(name, type, mDevice) != VX_OK) {
        delete query;
        return VX_FAIL;
    }
    mQueries.Add(query, true);
    if (out) *out = query;
    return VX_OK;
}

DeviceQuery* DX9Pipe::FindQuery(const char* name) {
    if (!name) return nullptr;
    // CreateQuery does not check for a name already in use, so the first match in list order wins.
    for (DeviceQuery* query = mQueries.First(); query; query = mQueries.Next())
        if (EqualsNoCase(query->GetName(), name)) return query;
    return nullptr;
}

// Only a query of this renderer's list is destroyed.
void DX9Pipe::DestroyQuery(DeviceQuery* query) {
    if (!query || !mQueries.Find(query)) return;
    query->Destroy();
    mQueries.Remove(query, true);
}

void DX9Pipe::DestroyQueryByName(const char* name) {
    if (DeviceQuery* query = FindQuery(name)) DestroyQuery(query);
}
