// The VXR mesh block, decoded into and encoded from a native Mesh field by
// field (layout in VXRFormat.h).
//
// Index
//   Little-endian access ...... Reader, Writer
//   Decoding .................. DecodeHead, DecodeStrip, DecodeVXRBlock
//   Encoding .................. Layout, EncodeVXRBlock
#include "VXRFormat.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "KAVFormat.h"
#include "Mesh.h"

namespace vxr {

namespace {

// ---------------------------------------------------------------------------
// Little-endian access
// ---------------------------------------------------------------------------

// Reads inside a block whose bounds the caller has checked.
struct Reader {
    const uint8_t* p;
    // Offsets are 64-bit throughout, so the sum of a 32-bit offset from the file and a field or
    // record distance cannot wrap round to a small number.
    uint32_t U32(uint64_t at) const { return ReadLE32(p + at); }
    int32_t I32(uint64_t at) const { return int32_t(U32(at)); }
    uint16_t U16(uint64_t at) const { return uint16_t(p[at] | p[at + 1] << 8); }
    float F32(uint64_t at) const {
        // The value is assembled from bytes and then copied bit for bit, so neither the alignment
        // of the offset nor the byte order of the machine matters.
        const uint32_t bits = U32(at);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    void Floats(uint64_t at, float* out, int n) const {
        for (int i = 0; i < n; ++i) out[i] = F32(at + 4 * uint64_t(i));
    }
};

// The mirror of Reader, with no bounds checks either: EncodeVXRBlock sizes the buffer from Plan
// before the first write. The methods are const because they change the bytes behind p, not p.
struct Writer {
    uint8_t* p;
    void U32(uint64_t at, uint32_t v) const { WriteLE32(p + at, v); }
    void U16(uint64_t at, uint16_t v) const {
        p[at] = uint8_t(v);
        p[at + 1] = uint8_t(v >> 8);
    }
    void F32(uint64_t at, float f) const {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        U32(at, bits);
    }
    void Floats(uint64_t at, const float* in, int n) const {
        for (int i = 0; i < n; ++i) F32(at + 4 * uint64_t(i), in[i]);
    }
};

// Always returns false, so a check can record its reason and leave in one statement. The caller
// may pass null when it does not want the reason.
bool Refuse(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

// The five parts in slot order, with their flags and record sizes.
struct PartInfo {
    uint32_t slot;
    uint32_t flag;
    uint32_t size;
    // The pointer to member lets one table drive the size sum, the decoder, the checks in Plan and
    // the encoder; a part changed here changes in all of them.
    uint8_t* MeshStrip::*member;
};
// The order is part of the written form: EncodeStrip lays the parts out in this order. Part A has
// to stay first, because DecodeStrip takes its offset as the start of the whole region.
constexpr PartInfo kParts[5] = {
    {S_PARTA, MSF_GEOMETRY, kPartGeometrySize, &MeshStrip::mGeometry},
    {S_PARTB, MSF_BONE, kPartBoneSize, &MeshStrip::mBone},
    {S_PARTC, MSF_TEX0, kPartTexSize, &MeshStrip::mTex0},
    {S_PARTD, MSF_TEX1, kPartTexSize, &MeshStrip::mTex1},
    {S_PARTE, MSF_BUMP, kPartBumpSize, &MeshStrip::mBump},
};

// Bits a strip has only in memory: the interleaved layouts and the material
// binding.
constexpr uint32_t kStripRuntimeFlags = MSF_WORLD | MSF_WORLDBUMP | MSF_MATERIALBOUND;

uint32_t PartBytesPerVertex(uint32_t flags) {
    uint32_t sum = 0;
    for (const PartInfo& part : kParts)
        if (flags & part.flag) sum += part.size;
    return sum;
}

// ---------------------------------------------------------------------------
// Decoding
// ---------------------------------------------------------------------------

// An array the head names: count (never negative) records at an offset,
// all inside the block.
bool ArrayFits(const Reader& in, uint32_t size, uint32_t countAt, uint32_t offsetAt, uint32_t record, int32_t* count,
               uint32_t* offset) {
    *count = in.I32(countAt);
    *offset = in.U32(offsetAt);
    // The sign is tested before the conversion below, which would turn -1 into an enormous
    // unsigned count.
    if (*count < 0) return false;
    // The offset of an empty array is not looked at; EncodeHead writes 0 there. Otherwise the end
    // may equal the block size: 10 records of 16 bytes at offset 840 just fit a block of 1000.
    return *count == 0 || uint64_t(*offset) + uint64_t(*count) * record <= size;
}

void DecodeHead(const Reader& in, Mesh& mesh) {
    // Bits that have a meaning only in memory are dropped, whatever the file holds in them.
    mesh.Assign(in.U32(H_FLAGS) & ~kMeshRuntimeFlags);
    mesh.mRadius = in.F32(H_RADIUS);
    in.Floats(H_CORNERS, &mesh.mCorners[0][0], 24);
    in.Floats(H_WORLDCORNERS, &mesh.mTransformedCorners[0][0], 24);
    in.Floats(H_LOCALCENTRE, mesh.mLocalCentre, 3);
    in.Floats(H_WORLDCENTRE, mesh.mWorldCentre, 3);
    mesh.mLodNear = in.F32(H_LODNEAR);
    mesh.mLodFar = in.F32(H_LODFAR);
    // The view tests walk this many of a view's six planes.
    mesh.mPlaneCount = std::clamp(in.I32(H_PLANECOUNT), 0, int32_t(Mesh::kMaxPlanes));

    float v[3];
    mesh.mTransform.SetMode(in.I32(H_MODE));
    in.Floats(H_SCALE, v, 3);
    mesh.mTransform.SetScale(v[0], v[1], v[2]);
    in.Floats(H_ORIENTATION, v, 3);
    mesh.mTransform.SetOrientation(v[0], v[1], v[2]);
    in.Floats(H_POSITION, v, 3);
    mesh.mTransform.SetPosition(v[0], v[1], v[2]);
    // The stored matrix stands as stored.
    float m[16];
    // The matrix field starts with its flag word, and the 16 floats follow 4 bytes later. Both are
    // set after mode, scale, orientation and position, so that those calls do not have the last
    // word on the matrix.
    in.Floats(H_MATRIX + 4, m, 16);
    mesh.mTransform.SetFloats(m);
    mesh.mTransform.Assign(in.U32(H_MATRIX));

    // The whole field is copied, terminator included; DecodeVXRBlock has already made sure that
    // there is one.
    std::memcpy(mesh.mName, in.p + H_NAME, Mesh::kNameSize);
    std::memcpy(mesh.mVersionTag, in.p + H_TAG, kTagSize);
}

// copied: the vertex and index bytes of the strips before this one.
bool DecodeStrip(const Reader& in, uint32_t size, uint64_t at, Mesh& mesh, MeshStrip& s, uint64_t& copied,
                 std::string* why) {
    const uint32_t flags = in.U32(at + S_FLAGS);
    // Part A anchors the region, so a strip without it has no start to measure the other parts
    // from.
    if (!(flags & MSF_GEOMETRY) || !(flags & MSF_TEX0)) return Refuse(why, "strip without part A or C");
    s.Assign(flags & ~kStripRuntimeFlags);
    s.mNumVertices = in.I32(at + S_VERTEXCOUNT);
    // The indices are 16-bit and reach vertex 65535 at most, hence the limit of 65536 vertices.
    if (s.mNumVertices < 1 || s.mNumVertices > 65536) return Refuse(why, "strip vertex count out of range");

    // The part region: starts at part A, exactly vertexCount x (present
    // parts' sizes) long; every present part inside it, none overlapping.
    const uint64_t regionStart = in.U32(at + S_PARTA);
    // With 100 vertices and, say, parts of 12 and 8 bytes, the region is 2000 bytes long.
    const uint64_t total = uint64_t(s.mNumVertices) * PartBytesPerVertex(flags);
    if (regionStart + total > size) return Refuse(why, "strip vertex parts outside the block");
    struct Span {
        uint64_t begin, end;
    } spans[5];
    int n = 0;
    for (const PartInfo& part : kParts) {
        if (!(flags & part.flag)) continue;
        const uint64_t begin = in.U32(at + part.slot);
        const uint64_t end = begin + uint64_t(s.mNumVertices) * part.size;
        // The part lengths add up to exactly the region's length. Once each part lies inside and
        // none overlap, they fill the region without a gap, so the single copy below holds all of
        // them and no stray bytes. The parts after A may come in any order.
        if (begin < regionStart || end > regionStart + total)
            return Refuse(why, "strip vertex part outside its region");
        spans[n++] = {begin, end};
    }
    // At most five: in order of their starts by insertion.
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && spans[j].begin < spans[j - 1].begin; --j) std::swap(spans[j], spans[j - 1]);
    // In sorted order it is enough to compare neighbours. Ends are exclusive, so parts that touch
    // pass: 0 to 1200 followed by 1200 to 2000 is no overlap.
    for (int i = 1; i < n; ++i)
        if (spans[i].begin < spans[i - 1].end) return Refuse(why, "strip vertex parts overlap");

    s.mNumIndices = in.I32(at + S_INDEXCOUNT);
    const uint64_t indexStart = in.U32(at + S_INDICES);
    if (s.mNumIndices < 0) return Refuse(why, "strip index count negative");
    const uint64_t indexEnd = indexStart + 2 * uint64_t(s.mNumIndices);
    // For a strip without indices the stored start is not checked, as nothing is read from it.
    if (s.mNumIndices > 0) {
        if (indexEnd > size) return Refuse(why, "strip indices outside the block");
        if (indexStart < regionStart + total && regionStart < indexEnd)
            return Refuse(why, "strip indices overlap its vertex parts");
    }

    // Every strip's data is copied out: strips sharing one region would
    // make the mesh many times the size of its file.
    copied += total + 2 * uint64_t(s.mNumIndices);
    // The test comes before the allocation, so the strips together never ask for more than the
    // block's size. In a block of 10000 bytes, two strips naming the same 6000-byte region come to
    // 12000, and the second is refused.
    if (copied > size) return Refuse(why, "strip data larger than the block");
    // From here on a refusal leaves the mesh partly filled. DecodeVXRBlock does not undo this: its
    // caller has to discard the mesh when it returns false, as ReadVXRMemFile does.
    uint8_t* region = mesh.AllocateData(size_t(total));
    uint8_t* indices = mesh.AllocateData(size_t(s.mNumIndices) * 2);
    if (!region || !indices) return Refuse(why, "out of memory");
    std::memcpy(region, in.p + regionStart, size_t(total));
    // Each part keeps its distance from the region's start: with the region at 5000, a part stored
    // at 6200 ends up at region + 1200. Parts whose flag is not set are left alone.
    for (const PartInfo& part : kParts)
        if (flags & part.flag) s.*part.member = region + (in.U32(at + part.slot) - regionStart);
    s.mIndices = reinterpret_cast<uint16_t*>(indices);
    // The indices are read byte by byte, so their offset in the file may be odd. Each is held
    // against the vertex count here, so that later users can index the parts without a test of
    // their own.
    for (int32_t k = 0; k < s.mNumIndices; ++k) {
        s.mIndices[k] = in.U16(indexStart + 2 * uint64_t(k));
        if (s.mIndices[k] >= s.mNumVertices) return Refuse(why, "strip index names no vertex");
    }

    s.mMaterialIndex = in.U32(at + S_MATERIAL);
    s.mRenderCategory = in.I32(at + S_CATEGORY);
    s.mFrameIndex = in.I32(at + S_FRAME);
    s.mSpare = in.U32(at + S_SPARE);
    s.mDepthBias = in.F32(at + S_DEPTHBIAS);
    s.mMesh = &mesh;
    return true;
}

}  // namespace

// Works from the outside in: the head's size, the name, the ranges of the four arrays, then the
// head, the strips, the planes and the faces. The faces come after the strips because their vertex
// numbers are checked against the strips' vertex counts.
bool DecodeVXRBlock(const uint8_t* block, uint32_t size, Mesh& mesh, std::string* why) {
    if (!block || size < kHeadSize) return Refuse(why, "block shorter than the mesh head");
    const Reader in{block};
    // The search stops at the end of the name field, so a name that runs on into the next field is
    // refused.
    if (!std::memchr(block + H_NAME, 0, Mesh::kNameSize)) return Refuse(why, "mesh name not terminated");

    int32_t strips, faces, planes, channels;
    uint32_t stripsAt, facesAt, planesAt, channelsAt;
    // All four arrays are checked before any is created. A count that passes is bounded by the
    // block's size, so a short file cannot ask for a huge allocation.
    if (!ArrayFits(in, size, H_STRIPCOUNT, H_STRIPS, kStripSize, &strips, &stripsAt))
        return Refuse(why, "strip array outside the block");
    if (!ArrayFits(in, size, H_FACECOUNT, H_FACES, kFaceSize, &faces, &facesAt))
        return Refuse(why, "collision faces outside the block");
    if (!ArrayFits(in, size, H_PLANECOUNT2, H_PLANES, kPlaneSize, &planes, &planesAt))
        return Refuse(why, "face planes outside the block");
    if (!ArrayFits(in, size, H_CHANNELCOUNT, H_CHANNELS, kChannelSize, &channels, &channelsAt))
        return Refuse(why, "animation channels outside the block");

    DecodeHead(in, mesh);
    // The arrays must exist before the loops below, which fill their elements in place.
    if (!mesh.CreateStrips(strips) || !mesh.CreateFaces(faces) || !mesh.CreatePlanes(planes))
        return Refuse(why, "out of memory");
    uint64_t copied = 0;
    for (int32_t i = 0; i < strips; ++i)
        if (!DecodeStrip(in, size, stripsAt + uint64_t(i) * kStripSize, mesh, mesh.mStrips[i], copied, why))
            return false;

    for (int32_t i = 0; i < planes; ++i) {
        const uint64_t at = planesAt + uint64_t(i) * kPlaneSize;
        in.Floats(at, mesh.mPlanes[i].normal, 3);
        mesh.mPlanes[i].d = in.F32(at + 12);
    }
    for (int32_t i = 0; i < faces; ++i) {
        const uint64_t at = facesAt + uint64_t(i) * kFaceSize;
        CollisionFace& f = mesh.mFaces[i];
        f.stripIndex = in.U32(at + F_STRIP);
        f.plane = in.U32(at + F_PLANE);
        // This test has to precede the vertex loop, which uses stripIndex to pick the strip. With
        // no strips at all, any face is refused here.
        if (f.stripIndex >= uint32_t(strips)) return Refuse(why, "collision face names no strip");
        if (f.plane >= uint32_t(planes)) return Refuse(why, "collision face names no plane");
        for (int c = 0; c < 3; ++c) {
            f.vertex[c] = in.U16(at + F_VERTICES + 2 * c);
            // Face vertices are numbered within their own strip, so the limit is that strip's
            // count and not a total over the mesh.
            if (f.vertex[c] >= mesh.mStrips[f.stripIndex].mNumVertices)
                return Refuse(why, "collision face names no vertex");
        }
        f.axis = in.U16(at + F_AXIS);
        in.Floats(at + F_CENTRE, f.centre, 3);
        f.radius = in.F32(at + F_RADIUS);
    }
    // Channels are carried as raw bytes: no field is decoded or checked here, and EncodeVXRBlock
    // copies them back the same way. The count is set last, once the array behind it is filled.
    if (channels > 0) {
        mesh.mChannels = mesh.AllocateData(size_t(channels) * kChannelSize);
        if (!mesh.mChannels) return Refuse(why, "out of memory");
        std::memcpy(mesh.mChannels, block + channelsAt, size_t(channels) * kChannelSize);
        mesh.mNumChannels = channels;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Encoding
// ---------------------------------------------------------------------------
namespace {

// Where each array of the block goes: head, strip records, faces, planes,
// channels, then each strip's part region (parts in slot order) and its
// indices, every array on a 4-byte boundary.
struct Layout {
    uint64_t strips = 0, faces = 0, planes = 0, channels = 0, size = 0;
    // One entry per strip in both, in strip order, so element i belongs to mesh.mStrips[i].
    std::vector<uint64_t> regions, indices;
};

uint64_t Align4(uint64_t v) {
    // Rounds up to a multiple of 4: 13 becomes 16, and 16 stays 16.
    return (v + 3) & ~uint64_t(3);
}

// Settles every offset and makes every check before a byte is written. The encoding functions
// after it rely on that: they follow the mesh's pointers and counts without tests and have no way
// to fail.
bool Plan(const Mesh& mesh, Layout& l, std::string* why) {
    if (mesh.mNumStrips < 0 || mesh.mNumFaces < 0 || mesh.mNumPlanes < 0 || mesh.mNumChannels < 0)
        return Refuse(why, "negative count");
    if ((mesh.mNumStrips && !mesh.mStrips) || (mesh.mNumFaces && !mesh.mFaces) || (mesh.mNumPlanes && !mesh.mPlanes) ||
        (mesh.mNumChannels && !mesh.mChannels))
        return Refuse(why, "missing array");
    uint64_t at = kHeadSize;
    l.strips = at;
    at += uint64_t(mesh.mNumStrips) * kStripSize;
    l.faces = at;
    at += uint64_t(mesh.mNumFaces) * kFaceSize;
    l.planes = at;
    at += uint64_t(mesh.mNumPlanes) * kPlaneSize;
    l.channels = at;
    at += uint64_t(mesh.mNumChannels) * kChannelSize;
    for (int32_t i = 0; i < mesh.mNumStrips; ++i) {
        const MeshStrip& s = mesh.mStrips[i];
        const uint32_t flags = s.Flags();
        if (!(flags & MSF_GEOMETRY) || !(flags & MSF_TEX0)) return Refuse(why, "strip not in the file form");
        // A set flag promises data: EncodeStrip copies from the member of every flagged part.
        for (const PartInfo& part : kParts)
            if ((flags & part.flag) && !(s.*part.member)) return Refuse(why, "strip part missing");
        if (s.mNumVertices < 1 || s.mNumVertices > 65536 || s.mNumIndices < 0 || (s.mNumIndices && !s.mIndices))
            return Refuse(why, "strip counts out of range");
        // For a strip starting at 1000 with 3 vertices of 20 bytes and 5 indices, the region takes
        // 1000 to 1060, the indices 1060 to 1070, and the next strip starts at 1072.
        l.regions.push_back(at);
        at = Align4(at + uint64_t(s.mNumVertices) * PartBytesPerVertex(flags));
        l.indices.push_back(at);
        at = Align4(at + 2 * uint64_t(s.mNumIndices));
    }
    // The running offset only grows, so this one test at the end covers all the offsets before it.
    // They then fit the 32-bit fields, and the size fits the int that WriteVXR prints.
    if (at > 0x7fffffff) return Refuse(why, "mesh too large for a VXR file");
    l.size = at;
    return true;
}

void EncodeHead(const Mesh& mesh, const Layout& l, const Writer& out) {
    // The flags go out as they are; DecodeHead masks the runtime bits when it reads them.
    out.U32(H_FLAGS, mesh.Flags());
    out.F32(H_RADIUS, mesh.mRadius);
    out.Floats(H_CORNERS, &mesh.mCorners[0][0], 24);
    out.Floats(H_WORLDCORNERS, &mesh.mTransformedCorners[0][0], 24);
    out.Floats(H_LOCALCENTRE, mesh.mLocalCentre, 3);
    out.Floats(H_WORLDCENTRE, mesh.mWorldCentre, 3);
    out.F32(H_LODNEAR, mesh.mLodNear);
    out.F32(H_LODFAR, mesh.mLodFar);
    out.U32(H_PLANECOUNT, uint32_t(mesh.mPlaneCount));
    out.U32(H_MATRIX, mesh.mTransform.Flags());
    out.Floats(H_MATRIX + 4, mesh.mTransform.Floats(), 16);
    out.U32(H_MODE, uint32_t(mesh.mTransform.Mode()));
    float v[3];
    mesh.mTransform.GetPosition(&v[0], &v[1], &v[2]);
    out.Floats(H_POSITION, v, 3);
    mesh.mTransform.GetOrientation(&v[0], &v[1], &v[2]);
    out.Floats(H_ORIENTATION, v, 3);
    mesh.mTransform.GetScale(&v[0], &v[1], &v[2]);
    out.Floats(H_SCALE, v, 3);
    out.U32(H_STRIPCOUNT, uint32_t(mesh.mNumStrips));
    // An empty array gets offset 0 rather than the place where it would have stood; ArrayFits
    // accepts any offset for a count of 0.
    out.U32(H_STRIPS, mesh.mNumStrips ? uint32_t(l.strips) : 0);
    out.U32(H_FACECOUNT, uint32_t(mesh.mNumFaces));
    out.U32(H_FACES, mesh.mNumFaces ? uint32_t(l.faces) : 0);
    out.U32(H_PLANECOUNT2, uint32_t(mesh.mNumPlanes));
    out.U32(H_PLANES, mesh.mNumPlanes ? uint32_t(l.planes) : 0);
    out.U32(H_CHANNELCOUNT, uint32_t(mesh.mNumChannels));
    out.U32(H_CHANNELS, mesh.mNumChannels ? uint32_t(l.channels) : 0);
    // The last byte of the field is left at the zero the buffer was filled with, so the written
    // name is terminated even if the one in memory is not, and DecodeVXRBlock will accept it.
    std::memcpy(out.p + H_NAME, mesh.mName, Mesh::kNameSize - 1);
    std::memcpy(out.p + H_TAG, mesh.mVersionTag, kTagSize);
}

void EncodeStrip(const MeshStrip& s, uint64_t region, uint64_t indices, uint64_t at, const Writer& out) {
    uint32_t flags = s.Flags() & ~kStripRuntimeFlags;
    // The bit follows from the index count, so a strip with indices is marked as indexed even if
    // its flags in memory do not say so.
    if (s.mNumIndices > 0) flags |= MSF_INDEXED;
    out.U32(at + S_FLAGS, flags);
    // Runs through the region in table order. With 3 vertices and parts of 12 and 8 bytes from
    // 1000 on, the offsets written are 1000 and 1036, and the cursor ends at 1060, the length Plan
    // reserved.
    uint64_t part = region;
    for (const PartInfo& info : kParts) {
        if (!(s.Flags() & info.flag)) continue;
        const size_t bytes = size_t(s.mNumVertices) * info.size;
        // Each part is copied from its own pointer, so the parts need not lie next to each other
        // in memory.
        std::memcpy(out.p + part, s.*info.member, bytes);
        out.U32(at + info.slot, uint32_t(part));
        part += bytes;
    }
    out.U32(at + S_VERTEXCOUNT, uint32_t(s.mNumVertices));
    out.U32(at + S_INDEXCOUNT, uint32_t(s.mNumIndices));
    out.U32(at + S_INDICES, uint32_t(indices));
    for (int32_t k = 0; k < s.mNumIndices; ++k) out.U16(indices + 2 * uint64_t(k), s.mIndices[k]);
    out.U32(at + S_MATERIAL, s.mMaterialIndex);
    out.U32(at + S_CATEGORY, uint32_t(s.mRenderCategory));
    out.U32(at + S_FRAME, uint32_t(s.mFrameIndex));
    out.U32(at + S_SPARE, s.mSpare);
    out.F32(at + S_DEPTHBIAS, s.mDepthBias);
}

}  // namespace

// On failure bytes keeps its old content, because Plan refuses before the buffer is touched.
bool EncodeVXRBlock(const Mesh& mesh, std::vector<uint8_t>& bytes, std::string* why) {
    Layout l;
    if (!Plan(mesh, l, why)) return false;
    // The zero fill also settles the bytes nobody writes, such as the padding behind an odd number
    // of indices, so they do not vary from one run to the next.
    bytes.assign(size_t(l.size), 0);
    const Writer out{bytes.data()};
    EncodeHead(mesh, l, out);
    for (int32_t i = 0; i < mesh.mNumStrips; ++i)
        EncodeStrip(mesh.mStrips[i], l.regions[size_t(i)], l.indices[size_t(i)], l.strips + uint64_t(i) * kStripSize,
                    out);
    for (int32_t i = 0; i < mesh.mNumFaces; ++i) {
        const CollisionFace& f = mesh.mFaces[i];
        const uint64_t at = l.faces + uint64_t(i) * kFaceSize;
        // A face of a loaded mesh names its strip by pointer.
        uint32_t strip = f.stripIndex;
        // The pointer counts only if it lies within this mesh's own strip array: one to the third
        // strip gives 2. In any other case the stored index stands.
        if (f.strip && f.strip >= mesh.mStrips && f.strip < mesh.mStrips + mesh.mNumStrips)
            strip = uint32_t(f.strip - mesh.mStrips);
        for (int c = 0; c < 3; ++c) out.U16(at + F_VERTICES + 2 * uint64_t(c), f.vertex[c]);
        out.U16(at + F_AXIS, f.axis);
        out.U32(at + F_STRIP, strip);
        out.U32(at + F_PLANE, f.plane);
        out.Floats(at + F_CENTRE, f.centre, 3);
        out.F32(at + F_RADIUS, f.radius);
    }
    for (int32_t i = 0; i < mesh.mNumPlanes; ++i) {
        const uint64_t at = l.planes + uint64_t(i) * kPlaneSize;
        out.Floats(at, mesh.mPlanes[i].normal, 3);
        out.F32(at + 12, mesh.mPlanes[i].d);
    }
    if (mesh.mNumChannels > 0)
        std::memcpy(bytes.data() + l.channels, mesh.mChannels, size_t(mesh.mNumChannels) * kChannelSize);
    return true;
}

}  // namespace vxr
