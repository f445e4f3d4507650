/*
 * Turns a shader name given as a four-character legacy code into its current name, in the caller's
 * own buffer. Separate tables hold the pairs for whole shaders, vertex shaders and pixel shaders,
 * because one code can mean something different in each. Each public mapper hands its table to
 * MapWith, which tries the entries in order through ReplaceLegacyName. A name that is no code of
 * the table passes through unchanged, so callers need not test it first.
 */
#include "LegacyShaderNames.h"

#include <cstring>

#include "AsciiCase.h"
#include "EngineObject.h"

namespace {

struct LegacyName {
    const char* code;
    const char* name;
};

// Four-character codes of earlier versions and the names they stand for.
const LegacyName kShaderNames[] = {
    {"S000", "L0SCREENT0"},
    {"N000", "L0NOLIGHTING"},
    {"N001", "L1USEVERTEXONLY"},
    {"N002", "L2USEVERTEXPIXEL"},
    {"N004", "L0NONDIRECTIONALT0"},
    {"R000", "L0NOLIGHTING"},
    {"R001", "L0SPECULART0"},
    {"R002", "L0CMAPT0"},
    {"R003", "L0BUMPT0"},
    {"N005", "L0SHADOWDRAW"},
    {"N006", "L0SHADOWDRAWTEX"},
    {"N007", "L0SHADOWPROJECT"},
    {"N008", "L0SHADOWPROJECTTEX"},
    {"N010", "L1SHADOWDRAW"},
    {"N011", "L1SHADOWDRAWTEX"},
    {"N012", "L1SHADOWPROJECT"},
    {"N013", "L1SHADOWPROJECTTEX"},
    {"N020", "L1NOLIGHTINGT0"},
    {"P000", "L1DIFFUSET0"},
    {"P001", "L1DIFFUSET0T1"},
    {"P002", "L1DIFFUSET0XT1"},
    {"P003", "L1DIFFUSET0T1T2"},
    {"P004", "L1DIFFUSET0T1XT2"},
    {"P005", "L1DIFFUSET0XT1T2"},
    {"P006", "L1DIFFUSET0XT1XT2"},
    {"P007", "L1DIFFUSET0T1T2T3"},
    {"P008", "L1DIFFUSET0T1XT2T3"},
    {"P009", "L1DIFFUSET0XT1T2T3"},
    {"P010", "L1DIFFUSET0XT1XT2T3"},
    {"P011", "L1DIFFUSET0T1T2XT3"},
    {"P012", "L1DIFFUSET0T1XT2XT3"},
    {"P013", "L1DIFFUSET0XT1T2XT3"},
    {"P014", "L1DIFFUSET0XT1XT2XT3"},
    {"P100", "L1SPECULART0"},
    {"P101", "L1SPECULART0T1"},
    {"P102", "L1SPECULART0XT1"},
    {"P110", "L1SPECULARMAPT0"},
    {"P115", "L1SPECIALROADT0"},
    {"P120", "L1CMAPT0"},
    {"P121", "L1CMAPT0T1"},
    {"P122", "L1CMAPT0XT1"},
    {"P123", "L1CMAPADDALPHAREFLECTT0"},
    {"P124", "L1CMAPLERPALPHAREFLECTT0"},
    {"P130", "L1BUMPT0"},
    {"P131", "L1BUMPT0T1"},
    {"P132", "L1BUMPT0XT1"},
    {"P140", "L1BUMPCMAPT0"},
    {"P150", "L1CMAPSPECT0"},
    {"P151", "L1CMAPSPECMAPT0"},
    {"P152", "L1CMAPSPECADDT0"},
    {"P161", "L1BUMPSPECMAPT0"},
};
// P001 gives VS11_BLINNDIFFUSET0T1 here, L1DIFFUSET0T1 in the table above and nothing in the pixel
// table, so a code has to go to the mapper of its own kind.
const LegacyName kVertexShaderNames[] = {
    {"S000", "FVF_SCREENT0"},
    {"G000", "VS11_GOURAUDT0"},
    {"N000", "VS11_NOSHADET0"},
    {"N004", "VS11_NONDIRECTIONALT0"},
    {"N009", "VS11_NOLIGHTINGT0"},
    {"N010", "VS11_SHADOWDRAW"},
    {"N011", "VS11_SHADOWDRAWTEX"},
    {"N012", "VS11_SHADOWPROJECT"},
    {"N013", "VS11_SHADOWPROJECTTEX"},
    {"N014", "VS11_SHADOWPROJECTSTRIP"},
    {"N015", "VS11_SHADOWPROJECTBUMPSTRIP"},
    {"N018", "VS11_SHADOWMAPBLUR"},
    {"P000", "VS11_BLINNDIFFUSET0"},
    {"P001", "VS11_BLINNDIFFUSET0T1"},
    {"P002", "VS11_BLINNDIFFUSET0T1T2"},
    {"P003", "VS11_BLINNDIFFUSET0T1T2T3"},
    {"P010", "VS11_BLINNSPECT0"},
    {"P011", "VS11_BLINNSPECT0T1"},
    {"P020", "VS11_BLINNSPECMAPT0"},
    {"P025", "VS11_BLINNSPECIALROADT0"},
    {"P030", "VS11_BLINNBUMPT0"},
    {"P031", "VS11_BLINNBUMPT0T1"},
    {"P040", "VS11_BLINNBUMPSPECMAPT0"},
    {"P050", "VS11_BLINNCMAPT0"},
    {"P051", "VS11_BLINNCMAPT0T1"},
    {"P060", "VS11_BLINNCMAPSPECT0"},
    {"P070", "VS11_BLINNCMAPSPECMAPT0"},
    {"P080", "VS11_BLINNBUMPCMAPSPECMAPT0"},
};
// Codes need not pair up with the vertex table: P010 is VS11_BLINNSPECT0 there but
// PS11_BLINNDIFFUSET0T1 here, and SHADOWDRAW is N010 there but S010 here.
const LegacyName kPixelShaderNames[] = {
    {"S000", "FPF_SCREENT0"},
    {"N004", "PS11_NONDIRECTIONAL"},
    {"N009", "PS11_NOLIGHTINGT0"},
    {"S010", "PS11_SHADOWDRAW"},
    {"S011", "PS11_SHADOWDRAWTEX"},
    {"S012", "PS11_SHADOWPROJECT"},
    {"S013", "PS11_SHADOWPROJECTTEX"},
    {"S018", "PS11_SHADOWMAPBLUR"},
    {"P000", "PS11_BLINNDIFFUSET0"},
    {"P010", "PS11_BLINNDIFFUSET0T1"},
    {"P011", "PS11_BLINNDIFFUSET0XT1"},
    {"P020", "PS11_BLINNDIFFUSET0T1T2"},
    {"P021", "PS11_BLINNDIFFUSET0T1XT2"},
    {"P022", "PS11_BLINNDIFFUSET0XT1T2"},
    {"P023", "PS11_BLINNDIFFUSET0XT1XT2"},
    {"P030", "PS11_BLINNDIFFUSET0T1T2T3"},
    {"P031", "PS11_BLINNDIFFUSET0T1XT2T3"},
    {"P032", "PS11_BLINNDIFFUSET0XT1T2T3"},
    {"P033", "PS11_BLINNDIFFUSET0XT1XT2T3"},
    {"P034", "PS11_BLINNDIFFUSET0T1T2XT3"},
    {"P035", "PS11_BLINNDIFFUSET0T1XT2XT3"},
    {"P036", "PS11_BLINNDIFFUSET0XT1T2XT3"},
    {"P037", "PS11_BLINNDIFFUSET0XT1XT2XT3"},
    {"P040", "PS11_BLINNSPECT0"},
    {"P041", "PS11_BLINNSPECT0T1"},
    {"P042", "PS11_BLINNSPECT0XT1"},
    {"P050", "PS11_BLINNSPECMAPT0"},
    {"P055", "PS11_BLINNSPECIALROADT0"},
    {"P060", "PS11_BLINNBUMPT0"},
    {"P061", "PS11_BLINNBUMPT0T1"},
    {"P062", "PS11_BLINNBUMPT0XT1"},
    {"P070", "PS11_BLINNCMAPT0"},
    {"P071", "PS11_BLINNCMAPT0T1"},
    {"P072", "PS11_BLINNCMAPT0XT1"},
    {"P077", "PS11_BLINNCMAPADDALPHAREFLECTT0"},
    {"P078", "PS11_BLINNCMAPLERPALPHAREFLECTT0"},
    {"P080", "PS11_BLINNCMAPSPECT0"},
    {"P081", "PS11_BLINNCMAPSPECADDT0"},
    {"P090", "PS11_BLINNCMAPSPECMAPT0"},
    {"P100", "PS11_BLINNBUMPSPECMAPT0"},
    {"P110", "PS11_BLINNBUMPCMAP"},
};

// Taking the table as a reference to an array keeps its length N in the type, so the loop covers
// exactly its entries and a table can grow without a count to update.
template <size_t N>
int32_t MapWith(char* name, const LegacyName (&table)[N]) {
    if (!name) return 0;
    // Stops at the first hit, since name then holds the new text. The result is 0 for a hit, a
    // miss and a null name alike, so a caller that must know has to compare the buffer itself.
    for (const LegacyName& entry : table)
        if (ReplaceLegacyName(name, entry.code, entry.name)) break;
    return 0;
}

}  // namespace

bool ReplaceLegacyName(char* name, const char* code, const char* newName) {
    // The whole string has to match: "p130" is taken for P130, but "P130A" is left alone.
    if (!name || !code || !newName || !vxfs::EqualsNoCase(name, code)) return false;
    // The limit of 63 characters keeps the last byte for the terminator. The new name is longer
    // than the code, as when N013 becomes the 18 characters of L1SHADOWPROJECTTEX, so a buffer
    // sized for the code alone would be overrun.
    EngineObject::CopyString(name, newName, kLegacyNameSize - 1);
    return true;
}

int32_t MapLegacyShaderName(char* name) {
    return MapWith(name, kShaderNames);
}
int32_t MapLegacyVertexShaderName(char* name) {
    return MapWith(name, kVertexShaderNames);
}
int32_t MapLegacyPixelShaderName(char* name) {
    return MapWith(name, kPixelShaderNames);
}
