// The library's resources: its US English string table, the parameter dialog
// and the version data. They are registered with the host as the library
// loads.
#include "ResourceIds.h"
#include "WinApi.h"

namespace {

// Texts are found by id, so a text can change without touching the code that asks for it. The
// texture map reads three of them through StringCopy: IDS_TAVIK as its class name, IDS_COORDS and
// IDS_PARAMS as the names of its first two sub-animations. The array carries no end marker; its
// length is taken with sizeof further down, so a new row needs no count changed.
const StringResource kStrings[] = {
    {IDS_LIBDESCRIPTION, "Vornex2 Texture"},
    {IDS_TEXTURE, "Texture"},
    {IDS_CLASS_NAME, "VornexTexture"},
    {IDS_OLD_VERSION, "VornexTexture v1.20"},
    {IDS_TAVIK, "Tavik"},
    {IDS_PARAMS, "VornexTexture v2.26"},
    {IDS_COORDS, "Coordinates"},
    {IDS_SELECT_TEXTURE, "Select texture"},
    {IDS_SHADER, "Shader"},
    {IDS_REPLACE, "Replace"},
    {IDS_ADD, "Add"},
    {IDS_SUBTRACT, "Subtract"},
    {IDS_MULTIPLY, "Multiply"},
    {IDS_COLOR, "Color"},
    {IDS_ALPHA, "Alpha"},
    {IDS_CUBIC_REFLECTION, "Cubic Reflection"},
    {IDS_BUMP, "Bump"},
    {IDS_SPECULAR, "Specular"},
    {IDS_SPHERICAL_REFLECTION, "Spherical Reflection"},
    {IDS_GLOSS, "Gloss"},
    {IDS_DISPLACEMENT, "Displacement"},
    {IDS_VIDEO, "Video"},
    {IDS_MATH, "Math"},
    {IDS_SPECULAR_POWER, "Specular Power"},
    {IDS_NORMALIZER, "Normalizer"},
    {IDS_LIVE_CUBIC_REFLECTION, "Live Cubic Reflection"},
    {IDS_LIVE_SPHERICAL_REFLECTION, "Live Spherical Reflection"},
    {IDS_MULADD, "MulAdd"},
    {IDS_LERP, "Lerp"},
    {IDS_DIFFUSE, "Diffuse"},
};

// Dialog 102, "MS Sans Serif" 8, 217 x 245 dialog units, in tab order.
const DialogControl kParamsDialog[] = {
    {-1, kGroupBox, "", 2, 0, 213, 49, false, false},
    {-1, kStatic, "Bitmap:", 99, 5, 24, 8, false, false},
    {IDC_RELOAD, kPushCheckBox, "Reload", 7, 14, 32, 13, false, false},
    {IDC_BITMAP, kCustButton, "Custom1", 42, 14, 168, 13, false, false},
    {IDC_RGB, kPushRadioButton, "RGB", 7, 32, 32, 13, false, false},
    {IDC_ALPHA_AS_GRAY, kPushRadioButton, "Alpha as Gray", 43, 32, 56, 13, false, false},
    {IDC_BUMP_MODE, kPushRadioButton, "Bump", 103, 32, 30, 13, true, false},
    {IDC_CUBE_MODE, kPushRadioButton, "Cube", 137, 32, 24, 13, true, false},
    {IDC_NORMALIZER_MODE, kPushRadioButton, "Normalizer", 165, 32, 45, 13, true, false},
    {-1, kGroupBox, "Texture Properties", 2, 50, 213, 83, false, false},
    {-1, kStatic, "Map Type:", 9, 60, 35, 8, false, false},
    {IDC_MAP_TYPE, kComboBox, "", 9, 70, 77, 12, false, false},
    {-1, kStatic, "Blend Mode :", 93, 60, 43, 8, false, false},
    {IDC_BLEND_MODE, kComboBox, "", 93, 70, 66, 12, false, false},
    {IDC_BLEND_PCT_LABEL, kStatic, "Blend % :", 162, 60, 38, 8, false, false},
    {IDC_BLEND_PCT_EDIT, kCustEdit, "", 162, 71, 23, 10, false, false},
    {IDC_BLEND_PCT_SPIN, kSpinner, "", 186, 71, 7, 10, false, false},
    {IDC_USE_CHROMA, kCheckBox, "Chroma Color:", 9, 87, 58, 10, false, false},
    {IDC_CHROMA_COLOR, kColorSwatch, "", 68, 87, 18, 9, true, false},
    {IDC_CHROMA_BLEND_LABEL, kStatic, "Chroma Blend Pixels:", 93, 87, 67, 8, false, false},
    {IDC_CHROMA_BLEND_EDIT, kCustEdit, "", 162, 86, 9, 10, false, false},
    {IDC_CHROMA_BLEND_SPIN, kSpinner, "", 172, 86, 7, 10, false, false},
    {IDC_NO_COMPRESS, kCheckBox, "No Compression", 9, 98, 67, 10, false, false},
    {IDC_NO_REDUCE, kCheckBox, "No Detail Reduction", 9, 109, 80, 10, false, false},
    {IDC_UNIQUE, kCheckBox, "Unique Texture", 9, 120, 65, 10, false, false},
    {IDC_LIVE_MAPPER, kCheckBox, "Live Mapper", 93, 98, 55, 10, false, false},
    {IDC_RENDER_TARGET, kCheckBox, "Render Target", 93, 109, 62, 10, false, false},
    {IDC_ADD_ZBUFFER, kCheckBox, "Add Z Buffer", 101, 120, 56, 10, false, false},
    {IDC_GLOBAL_SHADOW, kCheckBox, "Global Shadow", 162, 120, 48, 10, true, true},
    {IDC_SPARE1, kCheckBox, "Spare", 162, 98, 35, 10, false, true},
    {IDC_SPARE2, kCheckBox, "Spare", 162, 109, 35, 10, false, true},
    {-1, kGroupBox, "Animation Source", 2, 135, 74, 48, false, false},
    {IDC_ANIM_NONE, kRadioButton, "None", 9, 147, 33, 10, false, false},
    {IDC_ANIM_MAPS, kRadioButton, "Texture Maps", 9, 158, 59, 10, false, false},
    {IDC_ANIM_FILE, kRadioButton, "Animation File", 9, 169, 59, 10, false, false},
    {-1, kGroupBox, "MIP Mapping", 79, 135, 136, 48, false, false},
    {IDC_MIP_NONE, kRadioButton, "None", 85, 147, 33, 10, false, false},
    {IDC_MIP_AUTO, kRadioButton, "Auto", 122, 147, 31, 10, false, false},
    {IDC_TRILINEAR, kRadioButton, "Trilinear", 89, 158, 41, 10, false, false},
    {IDC_ANISOTROPIC, kRadioButton, "Anisotropic", 89, 169, 51, 10, false, false},
    {IDC_LEVELS_LABEL, kStatic, "Levels:", 158, 148, 24, 8, false, false},
    {IDC_LEVELS_EDIT, kCustEdit, "", 183, 147, 19, 10, false, false},
    {IDC_LEVELS_SPIN, kSpinner, "", 203, 147, 7, 10, false, false},
    {IDC_MIPBIAS_LABEL, kStatic, "MIP Bias:", 151, 159, 31, 8, false, false},
    {IDC_MIPBIAS_EDIT, kCustEdit, "", 183, 158, 19, 10, false, false},
    {IDC_MIPBIAS_SPIN, kSpinner, "", 203, 158, 7, 10, false, false},
    {IDC_ANISO_LABEL, kStatic, "Aniso Level:", 142, 170, 40, 8, false, false},
    {IDC_ANISO_EDIT, kCustEdit, "", 183, 169, 19, 10, false, false},
    {IDC_ANISO_SPIN, kSpinner, "", 203, 169, 7, 10, false, false},
    {-1, kGroupBox, "Animation Data", 2, 184, 213, 59, false, false},
    {IDC_CYCLE, kRadioButton, "Cycle", 9, 195, 40, 10, false, false},
    {IDC_ONE_SHOT, kRadioButton, "One Shot", 9, 206, 45, 10, false, false},
    {IDC_RANDOM, kRadioButton, "Random", 9, 217, 41, 10, false, false},
    {IDC_PENDULUM, kRadioButton, "Pendulum", 62, 195, 47, 10, false, false},
    {IDC_TRANSIENT, kRadioButton, "Transient", 62, 206, 45, 10, false, false},
    {IDC_MANUAL, kRadioButton, "Manual", 62, 217, 39, 10, false, false},
    {IDC_NAME_LABEL, kStatic, "Name :", 123, 195, 24, 8, false, false},
    {IDC_NAME_EDIT, kCustEdit, "", 151, 195, 56, 10, false, false},
    {IDC_FRAMES_LABEL, kStatic, "Frames:", 123, 206, 26, 8, false, false},
    {IDC_FRAMES_EDIT, kCustEdit, "", 151, 206, 28, 10, false, false},
    {IDC_FRAMES_SPIN, kSpinner, "", 180, 206, 7, 10, false, false},
    {IDC_RATE_LABEL, kStatic, "Rate:", 123, 217, 18, 8, false, false},
    {IDC_RATE_EDIT, kCustEdit, "", 151, 217, 28, 10, false, false},
    {IDC_RATE_SPIN, kSpinner, "", 180, 217, 7, 10, false, false},
    {IDC_SEQUENCE_LABEL, kStatic, "Sequence:", 21, 228, 36, 8, false, false},
    {IDC_SEQUENCE_EDIT, kCustEdit, "", 60, 228, 148, 10, false, false},
};

// The size given here has to hold every row of kParamsDialog, whose numbers run x, y, width,
// height. The lowest group box starts at 184 and is 59 high, so it ends at 243 of 245; the wide
// boxes end at 2 + 213 = 215 of 217. A row placed lower needs a taller dialog. The labels that
// EnableAnimControls greys have ids of their own, because GetDlgItem looks controls up by id; rows
// with -1 cannot be told apart that way.
const DialogTemplate kDialogs[] = {
    {IDD_TAVIK_PARAMS, "MS Sans Serif", 8, 217, 245, kParamsDialog, sizeof kParamsDialog / sizeof kParamsDialog[0]},
};

// The strings are matched to the fields of VersionResource by position, so their order must follow
// that type. The number 2.26 also stands in the IDS_PARAMS text of the string table, and nothing
// ties the two together, so a new version number has to be entered in both.
const VersionResource kVersion = {
    "Vornex 2.0 VXR Texture",    "Vornex Texture Properties", "2.26", "1.00", "Texture", "Texture.dlu",
    "For 3D Studio MAX 5/MAX 6",
};

// Each table travels with its row count, got by dividing the size of the array by the size of one
// row: 30 strings and 1 dialog as the tables stand. That division works only on the arrays
// themselves, where they are in scope; on a pointer it would give the wrong number. The version
// data is a single object and goes by address.
const ModuleResources kResources = {
    kStrings, sizeof kStrings / sizeof kStrings[0], kDialogs, sizeof kDialogs / sizeof kDialogs[0], &kVersion,
};

// No code uses this object by name: its constructor runs during static initialisation and hands
// over the tables. Objects in one source file are initialised in order of definition, so it has to
// stay below kResources and the tables. It lies in an unnamed namespace, so a linker taking this
// object file from a static library would find no reference to it and could leave it out, and with
// it the strings and the dialog.
const ResourceRegistration registration(&kResources);

}  // namespace
