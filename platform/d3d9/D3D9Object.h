// Internal: the counting every object of the device shares. An object has a
// public count (what AddRef and Release report) and internal holds (device
// bindings, containers, resources keeping their device). It is destroyed
// when both reach zero. Levels, faces and volumes count on their container.
// While an object has public references it holds one public reference on
// its parent (a resource on its device, the device on its factory), as
// Direct3D 9 does: the parent's count tells how many children live, and a
// parent released first stays until its last child goes.
//
// The counts are atomic: resources may be made, used and released on
// several threads at once (each resource on one of them), as the archive
// writer's texture conversion does; their device's counts then move on
// all of those threads.
#pragma once

#include <atomic>

#include "D3D9.h"
#include "D3D9TestHooks.h"

namespace vxd3d9 {

class ObjectCore {
public:
    ObjectCore(ObjectKind kind, const char* interfaceName);
    virtual ~ObjectCore();
    ObjectCore(const ObjectCore&) = delete;
    ObjectCore& operator=(const ObjectCore&) = delete;

    ULONG PublicAddRef();
    ULONG PublicRelease();
    ULONG PublicCount() { return Root()->mPublic.load(); }
    void Hold();
    void Unhold();

    // Makes this object count on container (levels, faces, volumes).
    void SetContainer(ObjectCore* container) { mContainer = container; }
    // The object this one counts on while it has public references; set
    // before the first public reference is taken.
    void SetParent(ObjectCore* parent) { mParent = parent; }
    ObjectCore* Container() const { return mContainer; }
    ObjectCore* Root();
    ObjectKind Kind() const { return mKind; }
    const char* InterfaceName() const { return mInterfaceName; }

protected:
    // Called once the public count drops to zero while holds remain.
    virtual void LastPublicReleased() {}
    // Objects created for the caller start with one public reference.
    void StartPublic();

private:
    void DestroyIfUnused();

    ObjectKind mKind;
    const char* mInterfaceName;
    ObjectCore* mContainer = nullptr;
    ObjectCore* mParent = nullptr;
    std::atomic<ULONG> mPublic{0};
    std::atomic<ULONG> mHolds{0};
};

// The IUnknown half of every interface implementation.
template <class Interface>
class ComObject : public Interface, public ObjectCore {
public:
    ComObject(ObjectKind kind, const char* interfaceName) : ObjectCore(kind, interfaceName) {}
    ULONG AddRef() override { return PublicAddRef(); }
    ULONG Release() override { return PublicRelease(); }
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        void* found = IsEqualIID(riid, IID_IUnknown) ? static_cast<IUnknown*>(static_cast<Interface*>(this))
                                                     : FindInterface(riid);
        *object = found;
        if (!found) return E_NOINTERFACE;
        PublicAddRef();
        return S_OK;
    }

protected:
    // The pointer for riid among the interfaces the object implements.
    virtual void* FindInterface(REFIID riid) = 0;
};

}  // namespace vxd3d9
