// Index
//   Unique suffixes
//   Reading (bounded field reader, one record, the whole library)
//   Writing
//   Contents: lists, look-ups, duplicate checks, creation, release
#include "MaterialLib.h"

#include <cctype>
#include <cstring>
#include <iterator>
#include <memory>

#include "GraphicsTexture.h"
#include "MemFile.h"
#include "WinPath.h"

// The scene layer's test of whether an instance draws with a material; it is
// installed with the instance code, so any instance a caller can pass has it.
static InstanceUseTest gInstanceUseTest = nullptr;

void SetInstanceUseTest(InstanceUseTest test) {
    // Until a test is installed, FindMaterial finds nothing when it is given an instance.
    gInstanceUseTest = test;
}

// ---------------------------------------------------------------------------
// Unique suffixes
// ---------------------------------------------------------------------------
void MakeUniqueSuffix(uint32_t seed, char out[5]) {
    // A 15-bit linear congruential generator in unsigned arithmetic; a run
    // counter keeps a reused seed (an address) from repeating a suffix.
    static uint32_t calls = 0;
    // The multiplier is odd, so successive counter values give different products, and the same
    // seed starts from a different state on each call.
    uint32_t state = (seed % 42330u) ^ (++calls * 0x9E3779B9u);
    state = state * 214013u + 2531011u;
    const uint32_t r = (state >> 16) & 0x7FFF;
    // The 15 bits are used twice to fill four bytes. For r of 0x1234, v is 0x24681234, and the
    // bytes 0x34, 0x12, 0x68 and 0x24, lowest first, give the suffix dBJT.
    uint32_t v = (r << 17) | r;
    for (int k = 0; k < 4; ++k) {
        // The remainder 0 to 77 added to '0' keeps each character printable, from '0' to '}'.
        out[k] = char((v & 0xFF) % 78 + '0');
        v >>= 8;
    }
    out[4] = '\0';
}

namespace {

// A unique material read twice from one record (the VXR reader reads each
// library into a temporary library first, then into the global one) keeps
// the suffix of its first reading, so the global copy has the name the
// temporary one looks for. Keyed by the memory file and the record's offset;
// the global read consumes its entry, so a later load draws afresh.
struct PendingSuffix {
    // Null marks a free entry. The pointer is only compared, never followed, so it may outlive the
    // memory file.
    const MemFile* file = nullptr;
    uint32_t offset = 0;
    char suffix[5] = {};
};
// Used as a ring: a 33rd suffix that is not yet taken overwrites the oldest, and the global read
// of that record then draws a new one.
PendingSuffix gPending[32];
uint32_t gPendingNext = 0;

void RememberSuffix(const MemFile* file, uint32_t offset, const char* suffix) {
    // An earlier entry for the same place is dropped first, so TakeSuffix cannot find a stale
    // suffix ahead of the new one.
    for (PendingSuffix& p : gPending)
        if (p.file == file && p.offset == offset) p.file = nullptr;
    PendingSuffix& slot = gPending[gPendingNext++ % std::size(gPending)];
    slot.file = file;
    slot.offset = offset;
    std::memcpy(slot.suffix, suffix, sizeof slot.suffix);
}

bool TakeSuffix(const MemFile* file, uint32_t offset, char out[5]) {
    for (PendingSuffix& p : gPending) {
        if (p.file == file && p.offset == offset) {
            std::memcpy(out, p.suffix, 5);
            // Frees the entry, so each remembered suffix is handed out once.
            p.file = nullptr;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------
// Little-endian fields through the bounded memory-file read; after the first
// short read every field reads 0 and ok stays false.
class FieldReader {
public:
    explicit FieldReader(MemFile* file) : mFile(file) {}
    // Callers may read a run of fields and test this once at the end, because fields after a
    // failure are zeros and not leftovers.
    bool ok = true;

    void Bytes(void* out, uint32_t n) {
        // Once ok is false the file is not read again; the output is cleared even when part of it
        // had been filled.
        if (ok && EngineObject::ReadMemFile(out, mFile, n) != n) ok = false;
        if (!ok) std::memset(out, 0, n);
    }
    uint32_t U32() {
        uint8_t b[4];
        Bytes(b, 4);
        // Assembled byte by byte, so the result does not depend on the byte order of the machine.
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    int32_t I32() { return int32_t(U32()); }
    float F32() {
        const uint32_t bits = U32();
        float f;
        // Copies the bit pattern; a cast would convert the integer's value instead.
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // A fixed text field of stored bytes into a terminated buffer of size.
    void Text(char* out, size_t size, uint32_t stored) {
        // stored must not exceed these 64 bytes, since Bytes writes that many without checking.
        uint8_t buffer[64];
        Bytes(buffer, stored);
        // The whole stored field is consumed from the file even when the output is shorter; only
        // the copy is cut, leaving room for the terminator. Copying also ends at the first zero
        // byte, so padding after it is ignored.
        const size_t n = stored < size - 1 ? stored : size - 1;
        std::memset(out, 0, size);
        for (size_t i = 0; i < n && buffer[i]; ++i) out[i] = char(buffer[i]);
    }
    void Skip(uint32_t n) {
        uint8_t buffer[64];
        // Goes through the bounded read in pieces of at most 64 bytes, so skipping past the end
        // sets ok to false like any other short read.
        while (ok && n > 0) {
            const uint32_t step = n < sizeof buffer ? n : uint32_t(sizeof buffer);
            Bytes(buffer, step);
            n -= step;
        }
    }
    // Used to test counts taken from the file before memory is allocated for them; it relies on
    // the position not being past the size.
    uint32_t Left() const { return mFile->mSize - mFile->mPosition; }

private:
    MemFile* mFile;
};

// Reads one stage in the exact order EncodeMaterial writes it. The part in the middle varies: an
// image of two or more frames has a sequence, mode and rate, a video only mode and rate, and any
// other stage neither. False means a short or damaged record, and the caller then drops the whole
// material.
bool ReadStage(FieldReader& in, TextureStage& stage, Material& material) {
    char name[TextureStage::kNameSize];
    in.Text(name, sizeof name, 64);
    const uint32_t flags = in.U32();
    const int32_t mipLevels = in.I32();
    const int32_t frames = in.I32();
    stage.SetName(name, flags);
    stage.SetFrameCount(frames);
    if (frames >= 2) {
        // Every entry takes 4 bytes, so with 40 bytes left a count above 10 cannot be true;
        // testing it first keeps a damaged count from causing a huge allocation.
        const int32_t q = in.I32();
        // A sequence of none, or longer than the image, is a damaged file.
        if (!in.ok || q <= 0 || uint32_t(q) > in.Left() / 4) return false;
        std::unique_ptr<uint32_t[]> order(new uint32_t[size_t(q)]);
        for (int32_t i = 0; i < q; ++i) {
            // Entries index the stage's frames when it is drawn: held within them.
            const uint32_t n = in.U32();
            // With 4 frames an entry of 7 becomes 3; frames is at least 2 here, so frames - 1 is a
            // valid index.
            order[size_t(i)] = n < uint32_t(frames) ? n : uint32_t(frames - 1);
        }
        stage.SetFrameOrder(order.get(), q);
        stage.SetAnimMode(in.U32());
        stage.SetAnimRate(in.F32());
    } else if (flags & TEXF_VIDEO) {
        stage.SetAnimMode(in.U32());
        stage.SetAnimRate(in.F32());
    }
    stage.SetType(in.I32());
    stage.SetStageBlend(in.I32());
    stage.SetBlendFactor(in.F32());
    // Read in separate declarators, which run in order. As arguments of one call the two reads
    // could happen in either order.
    const uint32_t a = in.U32(), b = in.U32();
    stage.SetValues(a, b);
    stage.SetColorKey(in.U32());
    stage.SetAlphaRef(in.U32());
    stage.SetLodBias(in.F32());
    in.Skip(64);
    // Only the two mip bits are passed on. The level count was read near the start of the record
    // and is applied here.
    stage.SetMipLevels(flags & (TEXF_AUTOMIP | TEXF_EXPLICITMIP), mipLevels);
    stage.ApplyBlendPresets();
    // One unique stage makes the whole material unique; ReadBinary tests the material's flag
    // afterwards to decide whether the name gets a suffix.
    if (flags & TEXF_UNIQUE) material.SetFlags(MATF_UNIQUE);
    if (flags & TEXF_GLOBALSHADOW) material.SetFlags(MATF_GLOBALSHADOW);
    return in.ok;
}

}  // namespace

// Builds one material from the current file position, or returns null for a short or inconsistent
// record. The unique_ptr deletes the half-built material on each early return. The caller owns the
// result, which has its textures not loaded and belongs to no list yet.
Material* MaterialLib::ReadMaterial(MemFile* file, bool oldForm) {
    FieldReader in(file);
    auto m = std::make_unique<Material>();
    char name[Material::kNameSize];
    in.Text(name, sizeof name, 64);
    m->CopyName(name);
    // Replaces the constructor's default flags by the stored ones, which is why MATF_NOTLOADED is
    // set again further down: whatever the file says, nothing has been loaded for this object.
    m->Assign(in.U32());
    for (float* color : {m->mAmbient, m->mDiffuse, m->mSpecular, m->mEmissive})
        for (int i = 0; i < 4; ++i) color[i] = in.F32();
    m->mSrcBlend = in.U32();
    m->mDestBlend = in.U32();
    const float power = in.F32();
    // A material that is not blended is made fully opaque, whatever alpha the file holds; this has
    // to follow both the flags and the colours.
    if (!(m->Flags() & MATF_BLENDED)) m->mDiffuse[3] = 1.0f;
    for (MaterialLevel& level : m->mLevels) {
        level.firstStage = in.I32();
        level.numStages = in.I32();
        // The old form stores 4 bytes of shader name per level where the new one stores 64;
        // reading the wrong width would shift all fields after it.
        in.Text(level.shaderName, sizeof level.shaderName, oldForm ? 4 : 64);
        for (ShaderProp& prop : level.props) {
            char propName[ShaderProp::kNameSize];
            in.Text(propName, sizeof propName, ShaderProp::kNameSize);
            prop.SetName(propName);
            prop.SetType(in.U32());
            prop.SetValue(in.U32());
        }
    }
    in.Bytes(m->mExtra, sizeof m->mExtra);
    if (oldForm) in.Skip(4);
    m->SetFlags(MATF_NOTLOADED);
    m->mPower = power;

    const int32_t stages = in.I32();
    // One test covers all the reads so far, and it must come before the stage count is used.
    if (!in.ok) return nullptr;
    // Each stage record takes 172 bytes at least.
    if (stages > 0 && uint64_t(stages) * kStageRecordSize > in.Left()) return nullptr;
    // More than kMaxStages fails here. A zero or negative count leaves the material without
    // stages, and the loop below then does nothing.
    if (stages > 0 && m->SetNumStages(stages) != VX_OK) return nullptr;
    for (int32_t i = 0; i < m->GetNumStages(); ++i)
        if (!ReadStage(in, *m->GetStage(i), *m)) return nullptr;
    // A level's stage range must lie within the stages.
    for (const MaterialLevel& level : m->mLevels) {
        if (level.numStages < 0 || level.firstStage < 0) return nullptr;
        // Added in 64 bits so that two large values cannot overflow. With 4 stages, a first of 2
        // and a count of 2 pass, while a count of 3 is refused. A level using no stages may have
        // any first index that is not negative.
        if (level.numStages > 0 && int64_t(level.firstStage) + level.numStages > m->GetNumStages()) return nullptr;
    }
    return m.release();
}

// Works in two passes: first it reads and checks all records, then it names them, drops duplicates
// and adds the rest. The file position must be at the material count.
int32_t MaterialLib::ReadBinary(MemFile* file, bool oldForm) {
    if (!file) return VX_FAIL;
    FieldReader in(file);
    const int32_t count = in.I32();
    if (!in.ok) return VX_FAIL;
    if (count <= 0) return VX_OK;
    // A count that could not fit even with the smallest records is refused before anything is
    // read.
    if (uint64_t(count) * (oldForm ? kOldRecordSize : kRecordSize) > in.Left()) return VX_FAIL;

    // The whole library is read before any of it joins: a damaged record
    // leaves the library as it was.
    std::vector<std::unique_ptr<Material>> read;
    std::vector<uint32_t> offsets;
    for (int32_t i = 0; i < count; ++i) {
        // The start of each record, taken before reading moves the position; together with the
        // file it is the key under which a suffix is remembered.
        offsets.push_back(file->mPosition);
        Material* m = ReadMaterial(file, oldForm);
        if (!m) {
            // The textures and animated-list entries of the finished materials are given back
            // here; the vector then deletes the objects.
            for (auto& done : read) done->FreeStages();
            return VX_FAIL;
        }
        read.emplace_back(m);
    }
    for (size_t i = 0; i < read.size(); ++i) {
        std::unique_ptr<Material>& m = read[i];
        if (m->Flags() & MATF_UNIQUE) {
            char suffix[5];
            const bool global = this == &g_MaterialLib;
            // A temporary library draws a suffix and remembers it; the global one asks for that
            // suffix first and draws its own only when there is none. Both copies of a record thus
            // normally end with the same name.
            if (!global || !TakeSuffix(file, offsets[i], suffix)) {
                MakeUniqueSuffix(uint32_t(reinterpret_cast<uintptr_t>(m.get())), suffix);
                if (!global) RememberSuffix(file, offsets[i], suffix);
            }
            m->SetUniqueSuffix(suffix);
            // The name keeps room for its suffix.
            char named[Material::kNameSize + 8];
            // At most 59 characters of name and 4 of suffix make 63, which with the terminator
            // fills kNameSize exactly. FindMaterial relies on the suffix being the last four
            // characters.
            std::snprintf(named, sizeof named, "%.59s%.4s", m->GetName(), suffix);
            m->CopyName(named);
        }
        // Runs after the suffix is added, so unique materials are compared by their full names.
        // Since earlier records have already joined, it also catches duplicates within one file;
        // the first one stays.
        if (FindSameName(m.get())) {
            m->FreeStages();
            continue;
        }
        // Together with MATF_NOTLOADED from ReadMaterial this is what lets LoadTextures act on the
        // material.
        m->SetFlags(MATF_INLIBRARY);
        mMaterials.Add(m.release(), true);
    }
    return VX_OK;
}

int32_t MaterialLib::Read(const char* fileName, MemFile* file, bool oldForm) {
    // A file given by the caller is read from its present position and stays open; one opened here
    // by name has its 16-byte header passed over and is closed before returning, on failure too.
    if (file) return ReadBinary(file, oldForm);
    MemFile* own = OpenMemFile(fileName);
    if (!own) {
        ReportError(VX_FAIL, "Error locating mesh / mat file %s", fileName ? fileName : "");
        return VX_FAIL;
    }
    uint8_t header[16];
    const bool headed = ReadMemFile(header, own, sizeof header) == sizeof header;
    const int32_t result = headed ? ReadBinary(own, oldForm) : VX_FAIL;
    CloseMemFile(own);
    return result;
}

int32_t MaterialLib::Load(const char* fileName) {
    // No name means nothing to load, which counts as success.
    if (!fileName) return VX_OK;
    if (Read(fileName, nullptr, false) != VX_OK) {
        ReportError(VX_FAIL, "Error reading mat lib %s", fileName);
        return VX_FAIL;
    }
    return VX_OK;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------
namespace {

// Writes the lowest byte first, matching FieldReader::U32: 0x12345678 is stored as 78 56 34 12.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutF32(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutU32(out, bits);
}
void PutText(std::vector<uint8_t>& out, const char* text, size_t size) {
    const size_t start = out.size();
    // Grown with zeros before data() is taken, because growing can move the storage. The field has
    // a fixed width, and at most size - 1 characters are copied, so it ends with a zero byte.
    out.resize(start + size, 0);
    const size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(out.data() + start, text, n);
}

}  // namespace

// Mirrors ReadMaterial and ReadStage in the new form, field by field and with the same conditions;
// a change to the order or width here needs the same change there and in the record sizes. There
// is no option to write the old form.
void MaterialLib::EncodeMaterial(const Material* m, std::vector<uint8_t>& out) {
    PutText(out, m->GetName(), 64);
    PutU32(out, m->Flags());
    for (const float* color : {m->mAmbient, m->mDiffuse, m->mSpecular, m->mEmissive})
        for (int i = 0; i < 4; ++i) PutF32(out, color[i]);
    PutU32(out, m->mSrcBlend);
    PutU32(out, m->mDestBlend);
    PutF32(out, m->mPower);
    for (const MaterialLevel& level : m->mLevels) {
        PutU32(out, uint32_t(level.firstStage));
        PutU32(out, uint32_t(level.numStages));
        PutText(out, level.shaderName, 64);
        for (const ShaderProp& prop : level.props) {
            PutText(out, prop.GetName(), ShaderProp::kNameSize);
            PutU32(out, prop.GetType());
            PutU32(out, prop.GetValue());
        }
    }
    out.insert(out.end(), m->mExtra, m->mExtra + sizeof m->mExtra);
    PutU32(out, uint32_t(m->GetNumStages()));
    for (int32_t i = 0; i < m->GetNumStages(); ++i) {
        const TextureStage* s = m->GetStage(i);
        PutText(out, s->GetFileName(), 64);
        PutU32(out, s->Flags());
        PutU32(out, uint32_t(s->GetMipLevels()));
        PutU32(out, uint32_t(s->GetFrameCount()));
        // The file holds frames per second; the stage seconds per frame.
        const float rate = s->GetFrameInterval() > 0.0f ? 1.0f / s->GetFrameInterval() : 0.0f;
        if (s->GetFrameCount() >= 2) {
            int32_t q = 0;
            // Asked twice: first for the length alone, then for the entries, once the vector has
            // room for them.
            s->GetFrameOrder(nullptr, &q);
            std::vector<uint32_t> order(size_t(q > 0 ? q : 0));
            s->GetFrameOrder(order.data(), nullptr);
            // A sequence is never empty in the file: one frame 0 stands in.
            if (order.empty()) order.push_back(0);
            PutU32(out, uint32_t(order.size()));
            for (uint32_t n : order) PutU32(out, n);
            PutU32(out, s->GetAnimMode());
            PutF32(out, rate);
        } else if (s->Flags() & TEXF_VIDEO) {
            PutU32(out, s->GetAnimMode());
            PutF32(out, rate);
        }
        PutU32(out, uint32_t(s->GetType()));
        PutU32(out, uint32_t(s->GetStageBlend()));
        PutF32(out, s->GetBlendFactor());
        PutU32(out, s->GetValueA());
        PutU32(out, s->GetValueB());
        PutU32(out, s->GetColorKey());
        PutU32(out, s->GetAlphaRef());
        PutF32(out, s->GetLodBias());
        // The reader skips these 64 bytes but counts on their being there.
        out.resize(out.size() + 64, 0);
    }
}

int32_t MaterialLib::WriteMaterial(FILE* file, const Material* material) {
    if (!file || !material) return VX_FAIL;
    // The record is built in memory first, so a single write and a single comparison of sizes tell
    // whether all of it was accepted.
    std::vector<uint8_t> record;
    EncodeMaterial(material, record);
    return std::fwrite(record.data(), 1, record.size(), file) == record.size() ? VX_OK : VX_FAIL;
}

int32_t MaterialLib::AppendToFile(const char* fileName, int32_t) {
    // Opened for binary append, so the count and records go after whatever the file already holds.
    FILE* file = fileName ? vxfs::Open(fileName, "ab") : nullptr;
    if (!file) {
        ReportError(VX_FAIL, "Error opening VXR file %s", fileName ? fileName : "");
        return VX_FAIL;
    }
    std::vector<uint8_t> count;
    // The count goes first, as ReadBinary expects. If a later record fails, the bytes already
    // written stay in the file and the call reports failure.
    PutU32(count, uint32_t(mMaterials.Num()));
    bool written = std::fwrite(count.data(), 1, count.size(), file) == count.size();
    for (int32_t i = 0; written && i < mMaterials.Num(); ++i)
        written = WriteMaterial(file, mMaterials.GetAtOrNull(i)) == VX_OK;
    // A full disk is no success.
    if (std::fclose(file) != 0) written = false;
    if (!written) {
        ReportError(VX_FAIL, "Error writing mat lib %s", fileName);
        return VX_FAIL;
    }
    return VX_OK;
}

// ---------------------------------------------------------------------------
// Contents
// ---------------------------------------------------------------------------
MaterialLib::~MaterialLib() {
    while (mAnimatedStages.First()) mAnimatedStages.Remove(mAnimatedStages.First(), false);
    while (Material* m = mMaterials.First()) mMaterials.Remove(m, true);
    while (PowerTable* p = mPowerTables.First()) mPowerTables.Remove(p, true);
}

int32_t MaterialLib::AddMaterial(Material* material, bool owned) {
    // A null material is ignored and still reported as success, here and in the removal below; no
    // check for an equal name is made.
    if (material) mMaterials.Add(material, owned);
    return VX_OK;
}

int32_t MaterialLib::RemoveMaterial(Material* material, bool deleteIt) {
    if (material) mMaterials.Remove(material, deleteIt);
    return VX_OK;
}

int32_t MaterialLib::AddAnimatedStage(TextureStage* stage) {
    // A stage loaded again must not be listed twice: freeing it removes one
    // entry, and a second would point at freed memory.
    if (stage && !mAnimatedStages.Find(stage)) mAnimatedStages.Add(stage, false);
    return VX_OK;
}

int32_t MaterialLib::RemoveAnimatedStage(TextureStage* stage) {
    // Only takes the stage off the list without deleting it, since the stage belongs to its
    // material's array.
    if (stage) mAnimatedStages.Remove(stage, false);
    return VX_OK;
}

Material* MaterialLib::GetMaterial(int32_t index) const {
    // Only the low 16 bits count: 0x10003 asks for entry 3, and -1 becomes 65535, which gives null
    // unless the library is that large.
    const int32_t i = index & 0xFFFF;
    return i < mMaterials.Num() ? mMaterials.GetAtOrNull(i) : nullptr;
}

int32_t MaterialLib::IndexOf(const Material* material) const {
    for (int32_t i = 0; i < mMaterials.Num(); ++i)
        if (mMaterials.GetAtOrNull(i) == material) return i;
    // ReleaseMaterial uses this result to recognise a material that is not in the library.
    return -1;
}

Material* MaterialLib::FindSameName(const Material* material) const {
    if (!material) return nullptr;
    for (int32_t i = 0; i < mMaterials.Num(); ++i) {
        Material* m = mMaterials.GetAtOrNull(i);
        // Compares case and suffix exactly, unlike FindMaterial, and returns the first match in
        // list order.
        if (m && std::strcmp(m->GetName(), material->GetName()) == 0) return m;
    }
    return nullptr;
}

// Looks a material up by the name without its unique suffix. Given an instance, it goes on past
// equal names until it finds one the installed test says the instance uses; without one the first
// match is returned.
Material* MaterialLib::FindMaterial(const char* name, Instance* instance, bool recurse) const {
    if (!name) return nullptr;
    char wanted[Material::kNameSize];
    CopyString(wanted, name, Material::kNameSize - 1);
    // Upper-cased like the names SetName stores, so for those the caller's spelling may differ in
    // case.
    for (char* c = wanted; *c; ++c) *c = char(std::toupper(static_cast<unsigned char>(*c)));
    const size_t wantedLength = std::strlen(wanted);
    for (int32_t i = 0; i < mMaterials.Num(); ++i) {
        Material* m = mMaterials.GetAtOrNull(i);
        if (!m) continue;
        const char* own = m->GetName();
        bool match;
        if (m->Flags() & MATF_UNIQUE) {
            const size_t n = std::strlen(own);
            // The last four characters are the suffix: ROCKdBJT has 8, leaving 4, which matches
            // ROCK. Testing n first keeps n - 4 from wrapping on a shorter name.
            match = n >= 4 && n - 4 == wantedLength && std::strncmp(own, wanted, wantedLength) == 0;
        } else {
            match = std::strcmp(own, wanted) == 0;
        }
        if (match && (!instance || (gInstanceUseTest && gInstanceUseTest(instance, m, recurse)))) return m;
    }
    return nullptr;
}

// Tells whether a material clashes with a listed one of the same name: having no namesake, or one
// with equal stage count, shader names and stage types, is success. Other properties such as
// colours are not compared.
int32_t MaterialLib::CheckDuplicate(const Material* material) const {
    const Material* other = FindSameName(material);
    if (!other) return VX_OK;
    // Reports and dispatches the error, then returns VX_FAIL so each check can return it directly.
    // The stage number is used only by the format that has a place for it.
    auto differ = [&](const char* format, int32_t stage = 0) {
        ReportError(VX_FAIL, format, material->GetName(), stage);
        DispatchLastError();
        return VX_FAIL;
    };
    // Has to come first: with equal counts, GetStage below finds a stage in both materials for
    // every index.
    if (other->GetNumStages() != material->GetNumStages())
        return differ("Materials with same name [%s] have different number of stages");
    static const char* const kLevelTexts[3] = {"Materials with same name [%s] have different level 0 shader",
                                               "Materials with same name [%s] have different level 1 shader",
                                               "Materials with same name [%s] have different level 2 shader"};
    // Levels are numbered from 1 in the calls but from 0 in the messages, hence the level - 1.
    for (int32_t level = 1; level <= 3; ++level)
        if (std::strcmp(other->GetShaderName(level), material->GetShaderName(level)) != 0)
            return differ(kLevelTexts[level - 1]);
    for (int32_t i = 0; i < material->GetNumStages(); ++i)
        if (other->GetStage(i)->GetType() != material->GetStage(i)->GetType())
            return differ("Materials with same name [%s] have different texture stage %d type", i);
    return VX_OK;
}

// Makes a bare material that is not added to the library, so the caller owns it; without out it is
// deleted at once.
int32_t MaterialLib::NewMaterial(const char* name, Material** out) {
    auto* m = new Material;
    m->SetName(name);
    if (out)
        *out = m;
    else
        delete m;
    return VX_OK;
}

int32_t MaterialLib::CreateMaterial(const char* name, Material** out, uint32_t materialFlags, uint32_t stageFlags,
                                    const char* textureName) {
    if (!(stageFlags & TEXF_UNIQUE)) {
        // An existing material is handed back unchanged: the flags and texture name of this call
        // are ignored, and no reference is added.
        if (Material* found = FindMaterial(name)) {
            if (out) *out = found;
            return VX_OK;
        }
    }
    auto* m = new Material;
    m->SetName(name);
    m->SetNumStages(1);
    // A new material's current level is 1, so only that level gets the stage; levels 2 and 3 keep
    // a stage count of 0.
    m->SetFirstStage(Material::kCurrentLevel, 0);
    m->SetNumLevelStages(Material::kCurrentLevel, 1);
    TextureStage* stage = m->GetStage(0);
    if (textureName && *textureName) {
        stage->SetTextureName(textureName);
        stage->SetType(STAGE_DIFFUSEMAP);
        stage->SetFrameCount(1);
    } else {
        stage->SetType(STAGE_NOTEXTURE);
    }
    stage->SetStageBlend(BLEND_MULTIPLY);
    stage->SetFlags(stageFlags);
    // Both flags are needed for LoadTextures to act later; nothing is loaded here.
    m->SetFlags(materialFlags | MATF_NOTLOADED | MATF_INLIBRARY);
    // The library takes the material over, so the pointer returned through out is not the caller's
    // to delete.
    mMaterials.Add(m, true);
    if (out) *out = m;
    return VX_OK;
}

void MaterialLib::DeleteMaterial(Material* material) {
    // Must come before the removal, which may delete the material; it releases the textures that
    // the destructor alone does not. The material must not be null.
    material->FreeStages();
    mMaterials.Remove(material, true);
}

int32_t MaterialLib::ReleaseMaterial(Material* material, uint32_t flags) {
    // The pointer is looked up before it is followed, so one whose material has already left the
    // library does no harm and counts as success.
    if (!material || IndexOf(material) < 0) return VX_OK;
    if (flags & 0x1) {
        while (material->GetRefCount() > 1) material->Release();
        if (material->GetRefCount() < 1) material->AddRef();
    }
    const int32_t result = material->UnloadTextures();
    // With references left, UnloadTextures has dropped one and returns VX_NOTFOUND; the material
    // stays in the library.
    if (result != VX_OK) return result;
    DeleteMaterial(material);
    return VX_OK;
}

int32_t MaterialLib::ReleaseMaterialByName(const char* name, uint32_t flags) {
    Material* m = FindMaterial(name);
    // A name that is not found counts as already released. Of several unique materials sharing a
    // base name, only the first is released.
    return m ? ReleaseMaterial(m, flags) : VX_OK;
}

void MaterialLib::ReleaseAll(uint32_t flags) {
    // The pointers are copied first because DeleteMaterial takes entries out of the list, which
    // would upset a walk by index.
    std::vector<Material*> all;
    for (int32_t i = 0; i < mMaterials.Num(); ++i) all.push_back(mMaterials.GetAtOrNull(i));
    for (Material* m : all) {
        if (!m) continue;
        // Bit 0x1 deletes regardless of references. Otherwise each material loses one reference
        // and goes when none is left, including one that had none to begin with. This does not
        // pass through UnloadTextures, so the load state plays no part.
        if ((flags & 0x1) || m->Release() == 0) DeleteMaterial(m);
    }
}

int32_t MaterialLib::Clear(bool deleteMaterials) {
    while (Material* m = mMaterials.First()) {
        // Stages are freed only when the materials are to be deleted; materials that merely leave
        // the list keep theirs.
        if (deleteMaterials) m->FreeStages();
        mMaterials.Remove(m, deleteMaterials);
    }
    while (TextureStage* s = mAnimatedStages.First()) mAnimatedStages.Remove(s, false);
    return VX_OK;
}

// Calls one member function on the materials in list order and stops at the first that does not
// return VX_OK. Those before it keep the change. The failure text must have one %s, for the
// material's name.
int32_t MaterialLib::EveryMaterial(int32_t (Material::*op)(), const char* failure) {
    for (int32_t i = 0; i < mMaterials.Num(); ++i) {
        Material* m = mMaterials.GetAtOrNull(i);
        if (m && (m->*op)() != VX_OK) {
            ReportError(VX_FAIL, failure, m->GetName());
            return VX_FAIL;
        }
    }
    return VX_OK;
}

int32_t MaterialLib::LoadTextures() {
    return EveryMaterial(&Material::LoadTextures, "Error loading material %s");
}

int32_t MaterialLib::UnloadTextures() {
    // A material still referenced stops the walk.
    return EveryMaterial(&Material::UnloadTextures, "Error unloading material %s");
}

MaterialLib* EngineObject::GetMaterialLib() {
    // Gives the global library even while a temporary one is being read.
    return &g_MaterialLib;
}
