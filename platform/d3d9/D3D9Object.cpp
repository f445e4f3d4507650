#include "D3D9Object.h"

#include <array>
#include <atomic>

namespace vxd3d9 {

namespace {

std::array<std::atomic<int>, size_t(ObjectKind::Count)>& Census() {
    static std::array<std::atomic<int>, size_t(ObjectKind::Count)> counts{};
    return counts;
}

// Takes one from count unless it is 0; the count before.
ULONG TakeOne(std::atomic<ULONG>& count) {
    ULONG now = count.load();
    while (now > 0 && !count.compare_exchange_weak(now, now - 1)) {}
    return now;
}

}  // namespace

int LiveObjectCount() {
    int total = 0;
    for (const std::atomic<int>& n : Census()) total += n.load();
    return total;
}

int LiveObjectCount(ObjectKind kind) {
    return kind == ObjectKind::Count ? 0 : Census()[size_t(kind)].load();
}

ObjectCore::ObjectCore(ObjectKind kind, const char* interfaceName) : mKind(kind), mInterfaceName(interfaceName) {
    ++Census()[size_t(kind)];
}

ObjectCore::~ObjectCore() {
    --Census()[size_t(mKind)];
}

ObjectCore* ObjectCore::Root() {
    ObjectCore* o = this;
    while (o->mContainer) o = o->mContainer;
    return o;
}

ULONG ObjectCore::PublicAddRef() {
    ObjectCore* root = Root();
    const ULONG now = ++root->mPublic;
    if (now == 1 && root->mParent) root->mParent->PublicAddRef();
    return now;
}

void ObjectCore::StartPublic() {
    mPublic = 1;
    if (mParent) mParent->PublicAddRef();
}

ULONG ObjectCore::PublicRelease() {
    ObjectCore* root = Root();
    const ULONG before = TakeOne(root->mPublic);
    if (before == 0) return 0;  // a release too many: ignored rather than freeing twice
    const ULONG left = before - 1;
    if (left == 0) {
        // Keep the object while it tears down, then let it go if unused.
        ++root->mHolds;
        root->LastPublicReleased();
        // The parent's reference goes after the object's own teardown, which
        // may still use the parent.
        ObjectCore* parent = root->mParent;
        root->Unhold();
        if (parent) parent->PublicRelease();
    }
    return left;
}

void ObjectCore::Hold() {
    ++Root()->mHolds;
}

void ObjectCore::Unhold() {
    ObjectCore* root = Root();
    TakeOne(root->mHolds);
    root->DestroyIfUnused();
}

void ObjectCore::DestroyIfUnused() {
    if (mPublic == 0 && mHolds == 0) delete this;
}

}  // namespace vxd3d9
