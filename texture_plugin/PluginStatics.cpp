// The library's static objects, built as it loads in this order: the class
// descriptor, the accessor, then the block descriptor, which registers itself
// with the class descriptor.
#include <new>

#include "ParamBlock2.h"
#include "PluginMain.h"
#include "ResourceIds.h"
#include "TavikAccessor.h"
#include "TavikClassDesc.h"
#include "TavikTexmap.h"
#include "Texmap.h"

// As the first virtual function without an inline body, this definition also fixes where the
// class's virtual table is emitted: here, once for the library.
TavikClassDesc::~TavikClassDesc() = default;

// The nothrow form resolves to the plug-in's own operator new, so the memory comes from MAX_new
// and the host can delete the map. When that returns null, the constructor is skipped and the host
// gets null rather than a bad_alloc. The loading argument is not used.
void* TavikClassDesc::Create(BOOL) {
    return new (std::nothrow) TavikTexmap();
}

// The pointer leads into GetString's shared buffer, so the caller must copy the name before the
// next string lookup. It is null while the module handle is unset.
const char* TavikClassDesc::ClassName() {
    return GetString(IDS_CLASS_NAME);
}

const char* TavikClassDesc::Category() {
    return TEXMAP_CAT_2D;
}

// Asked for at each call rather than stored at construction, because the descriptor is built as
// the library loads, when the handle may still be null.
HINSTANCE TavikClassDesc::HInstance() {
    return ModuleInstance();
}

namespace {

// Meaning of this list entry is the host's; it is carried as the host expects.
constexpr ULONG kListTag = 0xC000000D;

// Must stay above the block descriptor: objects in one file are constructed in order of
// definition, and that constructor registers with this object, which has to be complete by then.
TavikClassDesc theTavikClassDesc;
TavikAccessor theTavikAccessor;
// Short name for the table below, where each parameter carries it, so that their reads and writes
// pass through the one object and share its chroma state.
TavikAccessor* const acc = &theTavikAccessor;

// Each entry ties a block parameter to its type, control and accessor. Buttons and values pair up
// by position: in animMethod, IDC_MANUAL sends 6 and IDC_RANDOM 5, which the accessor stores as 5
// and 6. The filterType values 16 and 32 are the Trilinear and Anisotropic bits themselves. A list
// parameter carries the item's index, so the two string lists must keep the order of kBlendOfItem
// and kTypeOfItem in TavikAccessor.cpp: IDS_LERP is item 5, and kBlendOfItem[5] is Lerp. Inserting
// a string in one place only would shift the meaning of the items after it.
ParamBlockDesc2 TavikParamBlockDesc(
    0, "params", 0, &theTavikClassDesc, P_AUTO_CONSTRUCT | P_AUTO_UI, 1, IDD_TAVIK_PARAMS, IDS_PARAMS, 0, 0, nullptr,
    {
        ParamDef(pb_bmap1, "pb_bmap1", TYPE_BITMAP, 0x100, IDS_SELECT_TEXTURE).BitmapButton(IDC_BITMAP).Accessor(acc),
        ParamDef(pb_animRate, "animRate", TYPE_FLOAT, P_ANIMATABLE, IDS_SUBTRACT)
            .Default(1.0f)
            .Range(0.0f, 100.0f)
            .Spinner(EDITTYPE_FLOAT, IDC_RATE_EDIT, IDC_RATE_SPIN, 0.01f)
            .Accessor(acc),
        ParamDef(pb_animFrames, "animFrames", TYPE_INT, P_ANIMATABLE, IDS_SUBTRACT)
            .Default(1)
            .Range(0.0f, 1000.0f)
            .Spinner(EDITTYPE_INT, IDC_FRAMES_EDIT, IDC_FRAMES_SPIN, 1.0f)
            .Accessor(acc),
        ParamDef(pb_animName, "animNameEdit", TYPE_STRING, 0, IDS_SUBTRACT).EditBox(IDC_NAME_EDIT).Accessor(acc),
        ParamDef(pb_animSeq, "animSeqEdit", TYPE_STRING, 0, IDS_SUBTRACT).EditBox(IDC_SEQUENCE_EDIT).Accessor(acc),
        ParamDef(pb_blendPct, "blendPct", TYPE_FLOAT, P_ANIMATABLE, IDS_SUBTRACT)
            .Default(100.0f)
            .Range(0.0f, 100.0f)
            .Spinner(EDITTYPE_FLOAT, IDC_BLEND_PCT_EDIT, IDC_BLEND_PCT_SPIN, 0.1f)
            .Accessor(acc),
        ParamDef(pb_chromaBlend, "chromaBlend", TYPE_INT, P_ANIMATABLE, IDS_SUBTRACT)
            .Default(0)
            .Range(0.0f, 3.0f)
            .Spinner(EDITTYPE_INT, IDC_CHROMA_BLEND_EDIT, IDC_CHROMA_BLEND_SPIN, 1.0f)
            .Accessor(acc),
        ParamDef(pb_chromaColor, "chromaColor", TYPE_RGBA, P_ANIMATABLE, IDS_SUBTRACT)
            .Default(Color(0.5f, 0.5f, 0.5f))
            .ColorSwatch(IDC_CHROMA_COLOR)
            .Accessor(acc),
        ParamDef(pb_mipLevel, "MIPLevel", TYPE_INT, P_ANIMATABLE, IDS_SUBTRACT)
            .Default(0)
            .Range(0.0f, 12.0f)
            .Spinner(EDITTYPE_INT, IDC_LEVELS_EDIT, IDC_LEVELS_SPIN, 1.0f)
            .Accessor(acc),
        ParamDef(pb_animMethod, "animMethod", TYPE_INT, P_ANIMATABLE, IDS_SUBTRACT)
            .Radio({IDC_CYCLE, IDC_ONE_SHOT, IDC_PENDULUM, IDC_TRANSIENT, IDC_MANUAL, IDC_RANDOM})
            .RadioValues({1, 2, 3, 4, 6, 5})
            .Accessor(acc),
        ParamDef(pb_animType, "animType", TYPE_INT, P_ANIMATABLE, IDS_SUBTRACT)
            .Radio({IDC_ANIM_NONE, IDC_ANIM_MAPS, IDC_ANIM_FILE})
            .RadioValues({0, 1, 2})
            .Accessor(acc),
        ParamDef(pb_mipType, "mipType", TYPE_INT, P_ANIMATABLE, IDS_SUBTRACT)
            .Radio({IDC_MIP_NONE, IDC_MIP_AUTO, IDC_MIP_EXPLICIT})
            .RadioValues({0, 1, 2})
            .Accessor(acc),
        ParamDef(pb_uniqueTex, "uniqueTex", TYPE_BOOL, P_ANIMATABLE, IDS_SUBTRACT).CheckBox(IDC_UNIQUE).Accessor(acc),
        ParamDef(pb_noReduce, "noReduce", TYPE_BOOL, P_ANIMATABLE, IDS_SUBTRACT).CheckBox(IDC_NO_REDUCE).Accessor(acc),
        ParamDef(pb_noCompress, "noCompress", TYPE_BOOL, P_ANIMATABLE, IDS_SUBTRACT)
            .CheckBox(IDC_NO_COMPRESS)
            .Accessor(acc),
        ParamDef(pb_useChroma, "useChroma", TYPE_BOOL, P_ANIMATABLE, IDS_SUBTRACT)
            .CheckBox(IDC_USE_CHROMA)
            .Accessor(acc),
        ParamDef(pb_renderTarget, "renderTarget", TYPE_BOOL, P_ANIMATABLE, IDS_SUBTRACT)
            .CheckBox(IDC_RENDER_TARGET)
            .Accessor(acc),
        ParamDef(pb_globalShadow, "globalShadow", TYPE_BOOL, P_ANIMATABLE, IDS_SUBTRACT)
            .CheckBox(IDC_ADD_ZBUFFER)
            .Accessor(acc),
        ParamDef(pb_stageBlend, "stageBlend", TYPE_INT, P_ANIMATABLE, IDS_SUBTRACT)
            .Default(9)
            .IntListBox(IDC_BLEND_MODE,
                        {IDS_REPLACE, IDS_ADD, IDS_MULTIPLY, IDS_SHADER, IDS_MULADD, IDS_LERP, IDS_DIFFUSE})
            .Tag(kListTag, 0)
            .Accessor(acc),
        ParamDef(pb_stageType, "stageType", TYPE_INT, P_ANIMATABLE, IDS_SUBTRACT)
            .IntListBox(IDC_MAP_TYPE,
                        {IDS_COLOR, IDS_SPECULAR, IDS_ALPHA, IDS_SPHERICAL_REFLECTION, IDS_CUBIC_REFLECTION,
                         IDS_LIVE_SPHERICAL_REFLECTION, IDS_LIVE_CUBIC_REFLECTION, IDS_BUMP, IDS_VIDEO, IDS_GLOSS,
                         IDS_DISPLACEMENT, IDS_SPECULAR_POWER, IDS_NORMALIZER, IDS_MATH})
            .Tag(kListTag, 0)
            .Accessor(acc),
        ParamDef(pb_mipBias, "mipBias", TYPE_FLOAT, P_ANIMATABLE, IDS_SUBTRACT)
            .Default(0.0f)
            .Range(-12.0f, 12.0f)
            .Spinner(EDITTYPE_FLOAT, IDC_MIPBIAS_EDIT, IDC_MIPBIAS_SPIN, 0.1f)
            .Accessor(acc),
        ParamDef(pb_reloadBitmap, "reloadBitmap", TYPE_BOOL, P_ANIMATABLE, IDS_SUBTRACT)
            .CheckBox(IDC_RELOAD)
            .Accessor(acc),
        ParamDef(pb_rgbOutput, "rgbOutput", TYPE_INT, P_ANIMATABLE, IDS_SUBTRACT)
            .Default(0)
            .Radio({IDC_RGB, IDC_ALPHA_AS_GRAY})
            .RadioValues({0, 1})
            .Accessor(acc),
        ParamDef(pb_filterType, "filterType", TYPE_INT, P_ANIMATABLE, IDS_SUBTRACT)
            .Default(0)
            .Radio({IDC_TRILINEAR, IDC_ANISOTROPIC})
            .RadioValues({16, 32})
            .Accessor(acc),
        ParamDef(pb_liveMapper, "liveMapper", TYPE_BOOL, P_ANIMATABLE, IDS_SUBTRACT)
            .CheckBox(IDC_LIVE_MAPPER)
            .Accessor(acc),
        ParamDef(pb_anisoLevel, "anisoLevel", TYPE_INT, P_ANIMATABLE, IDS_SUBTRACT)
            .Default(0)
            .Range(2.0f, 16.0f)
            .Spinner(EDITTYPE_INT, IDC_ANISO_EDIT, IDC_ANISO_SPIN, 1.0f)
            .Accessor(acc),
    });

}  // namespace

// LibClassDesc hands this to the host for index 0. The object is static, so the pointer stays the
// same while the library is loaded and must not be deleted.
ClassDesc2* GetTavikClassDesc() {
    return &theTavikClassDesc;
}

TavikAccessor* GetTavikAccessor() {
    return &theTavikAccessor;
}

// The block descriptor is built from pointers to the other two statics, so all three have to live
// as long as the library.
ParamBlockDesc2* GetTavikParamBlockDesc() {
    return &TavikParamBlockDesc;
}
