/*
 * Wraps one Direct3D 9 query behind a pending flag that keeps its calls in order. Begin sets the
 * flag, End and GetData demand it, and a delivered answer clears it, so a query goes through
 * Create, Begin, End and then GetData, polled until it succeeds. Failures on the way are reported,
 * except an answer that is not ready yet.
 */
#include "DeviceQuery.h"

#include <cstring>

int32_t DeviceQuery::Create(const char* name, D3DQUERYTYPE type, IDirect3DDevice9* device) {
    if (!device) {
        ReportError(VX_FAIL, "No HW device available for creating device query");
        return VX_FAIL;
    }
    CopyString(mName, name ? name : "UnnamedQuery", kMaxName);
    mType = type;
    mPending = false;
    return CreateDeviceQuery(device);
}

int32_t DeviceQuery::CreateDeviceQuery(IDirect3DDevice9* device) {
    // With a null out pointer Direct3D only tells whether the type is supported, so an unsupported
    // type fails here while the old query is still held.
    if (!device || FAILED(device->CreateQuery(mType, nullptr))) {
        ReportError(VX_FAIL, "Query type for %s not available", mName);
        return VX_FAIL;
    }
    // A query made again does not lose the one it held.
    ReleaseDeviceQuery();
    if (FAILED(device->CreateQuery(mType, &mQuery)) || !mQuery) {
        mQuery = nullptr;
        ReportError(VX_FAIL, "Error creating device query %s", mName);
        return VX_FAIL;
    }
    return VX_OK;
}

bool DeviceQuery::Usable(bool needPending) {
    if (!mQuery) {
        ReportError(VX_FAIL, "No hw query object for %s", mName);
        return false;
    }
    if (needPending && !mPending) {
        ReportError(VX_FAIL, "No pending query for %s", mName);
        return false;
    }
    return true;
}

int32_t DeviceQuery::Begin() {
    if (!Usable(false)) return VX_FAIL;
    // A second Begin is refused until GetData has delivered the answer or the query is released.
    if (mPending) {
        ReportError(VX_FAIL, "Query already issued for %s", mName);
        return VX_FAIL;
    }
    if (FAILED(mQuery->Issue(D3DISSUE_BEGIN))) {
        ReportError(VX_FAIL, "Error issuing query begin.");
        return VX_FAIL;
    }
    mPending = true;
    return VX_OK;
}

int32_t DeviceQuery::End() {
    if (!Usable(true)) return VX_FAIL;
    if (FAILED(mQuery->Issue(D3DISSUE_END))) {
        ReportError(VX_FAIL, "Error issuing query end.");
        return VX_FAIL;
    }
    return VX_OK;
}

int32_t DeviceQuery::GetData(void* data, uint32_t size, bool flush) {
    if (!Usable(true)) return VX_FAIL;
    // S_FALSE means the answer is not ready; it passes FAILED, hence the comparison with S_OK.
    if (mQuery->GetData(data, size, flush ? D3DGETDATA_FLUSH : 0) != S_OK) return VX_FAIL;
    mPending = false;
    return VX_OK;
}

uint32_t DeviceQuery::GetDataSize() {
    if (!Usable(true)) return 0;
    return mQuery->GetDataSize();
}

void DeviceQuery::ReleaseDeviceQuery() {
    if (mQuery) mQuery->Release();
    mQuery = nullptr;
    mPending = false;
}

void DeviceQuery::Destroy() {
    std::memset(mName, 0, sizeof mName);
    ReleaseDeviceQuery();
}
