// One named Direct3D 9 query, so that engine code can issue a query around
// some drawing and collect its answer later.
#pragma once

#include <cstdint>

#include "D3D9.h"
#include "EngineObject.h"

class DeviceQuery : public EngineObject {
public:
    static constexpr int kMaxName = 63;

    DeviceQuery() = default;
    ~DeviceQuery() { ReleaseDeviceQuery(); }
    DeviceQuery(const DeviceQuery&) = delete;
    DeviceQuery& operator=(const DeviceQuery&) = delete;

    // Name (null: "UnnamedQuery"), type and device query. 0 or -1.
    int32_t Create(const char* name, D3DQUERYTYPE type, IDirect3DDevice9* device);
    int32_t CreateDeviceQuery(IDirect3DDevice9* device);
    int32_t Begin();
    int32_t End();
    // 0 when the answer was delivered into data; -1 otherwise, the query
    // then stays pending so that the caller can poll again.
    int32_t GetData(void* data, uint32_t size, bool flush);
    // Bytes of the answer, 0 on error.
    uint32_t GetDataSize();
    void ReleaseDeviceQuery();
    // Clears the name and lets go of the device query.
    void Destroy();

    const char* GetName() const { return mName; }
    D3DQUERYTYPE GetType() const { return mType; }
    bool IsPending() const { return mPending; }
    IDirect3DQuery9* GetDeviceQuery() const { return mQuery; }

private:
    // False, with the report, when the query cannot be used now.
    bool Usable(bool needPending);

    char mName[kMaxName + 1] = {};
    D3DQUERYTYPE mType = D3DQUERYTYPE(0);
    IDirect3DQuery9* mQuery = nullptr;
    bool mPending = false;
};
