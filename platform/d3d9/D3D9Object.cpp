#include "D3D9Object.h"

#include <array>

namespace vxd3d9 {

namespace {

std::array<int, size_t(ObjectKind::Count)>& Census() {
    static std::array<int, size_t(ObjectKind::Count)> counts{};
    return counts;
}

}  // namespace

int LiveObjectCount() {
    int total = 0;
    for (int n : Census()) total += n;
    return total;
}

int LiveObjectCount(ObjectKind kind) {
    return kind == ObjectKind::Count ? 0 : Census()[size_t(kind)];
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
    if (++root->mPublic == 1 && root->mParent) root->mParent->PublicAddRef();
    return root->mPublic;
}

void ObjectCore::StartPublic() {
    mPublic = 1;
    if (mParent) mParent->PublicAddRef();
}

ULONG ObjectCore::PublicRelease() {
    ObjectCore* root = Root();
    if (root->mPublic == 0) return 0;  // a release too many: ignored rather than freeing twice
    ULONG left = --root->mPublic;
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
    if (root->mHolds > 0) --root->mHolds;
    root->DestroyIfUnused();
}

void ObjectCore::DestroyIfUnused() {
    if (mPublic == 0 && mHolds == 0) delete this;
}

}  // namespace vxd3d9
