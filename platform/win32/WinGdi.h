// The small part of GDI that draws text into memory bitmaps: memory device
// contexts, fonts, 32-bit DIB sections, text measurement and drawing.
//
// Design note. Text is drawn by Qt (QFont, QPainter on a QImage). A face
// name that is not installed is matched by fontconfig to an installed face,
// and every metric these calls report (extents, ABC widths, the text
// metrics) comes from the face actually drawn, so that measuring and drawing
// always agree. Logical pixels are fixed at 96 per inch so that sizes do not
// depend on the machine. DIB pixels are 0x00RRGGBB: text drawing leaves the
// top byte 0, as GDI does.
#pragma once

#include "WinTypes.h"

#ifndef WINAPI
#define WINAPI
#endif

typedef DWORD COLORREF;
typedef void* HGDIOBJ;  // as WinWindow.h has it
struct HFONT__;
typedef HFONT__* HFONT;
struct HBITMAP__;
typedef HBITMAP__* HBITMAP;

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))

#define LF_FACESIZE 32

struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

struct ABC {
    int abcA;
    UINT abcB;
    int abcC;
};

struct ABCFLOAT {
    FLOAT abcfA;
    FLOAT abcfB;
    FLOAT abcfC;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // negative: rows run top down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

// Documented values.
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define OUT_TT_PRECIS 4
#define CLIP_DEFAULT_PRECIS 0
#define ANTIALIASED_QUALITY 4
#define MM_TEXT 1
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define TA_LEFT 0
#define TA_TOP 0
#define BI_RGB 0
#define DIB_RGB_COLORS 0
#define DT_SINGLELINE 0x20
#define DT_NOCLIP 0x100
#define DT_CALCRECT 0x400
#define CLR_INVALID 0xFFFFFFFF
#define GDI_ERROR 0xFFFFFFFFu
#define HGDI_ERROR ((HGDIOBJ)(intptr_t)-1)

// Memory device contexts (the only kind): one selected font and bitmap each.
HDC WINAPI CreateCompatibleDC(HDC dc);
BOOL WINAPI DeleteDC(HDC dc);
int WINAPI SetMapMode(HDC dc, int mode);
DWORD WINAPI SetMapperFlags(HDC dc, DWORD flags);
UINT WINAPI SetTextAlign(HDC dc, UINT align);
int WINAPI GetDeviceCaps(HDC dc, int index);
COLORREF WINAPI SetTextColor(HDC dc, COLORREF color);
COLORREF WINAPI SetBkColor(HDC dc, COLORREF color);
// Returns the object of the same kind selected before (the DC's stock one at
// first), or null for an object that is not a font or bitmap.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
// Fails (FALSE) while the object is selected into a DC, as GDI does.
BOOL WINAPI DeleteObject(HGDIOBJ object);

// number * numerator / denominator rounded to the nearest integer; -1 when
// the denominator is 0 or the result does not fit.
int WINAPI MulDiv(int number, int numerator, int denominator);

HFONT WINAPI CreateFontIndirectA(const LOGFONTA* font);
HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                         DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);
// A 32-bit BI_RGB section only; the pixels start at zero.
HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);

BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size);
BOOL WINAPI GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
BOOL WINAPI GetCharABCWidthsFloatA(HDC dc, UINT first, UINT last, ABCFLOAT* widths);
BOOL WINAPI GetCharABCWidthsA(HDC dc, UINT first, UINT last, ABC* widths);
BOOL WINAPI GetCharWidth32A(HDC dc, UINT first, UINT last, INT* widths);
// Draws at (x, y) with the top-left of the text there; length -1 is not
// accepted (give the length).
BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int length);
// Single-line text at the rectangle's top-left; with DT_CALCRECT only the
// rectangle's right and bottom are set to the text's extent. Returns the
// text height, 0 on failure.
int WINAPI DrawTextA(HDC dc, LPCSTR text, int length, RECT* rect, UINT format);
