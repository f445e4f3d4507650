// Memory DCs, fonts and DIB sections over Qt (see WinGdi.h for the design).
#include "WinGdi.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include "WinWindowInternal.h"

namespace {

constexpr int kLogicalPixelsPerInch = 96;
// A DIB larger than this is refused rather than allocated.
constexpr int64_t kMaxDibPixels = int64_t(1) << 26;

// Tells SelectObject which derived type a handle has, and so which slot of the DC it fills.
enum class GdiKind { Font, Bitmap };

// Common base of what an HGDIOBJ points to. Handles are made from a GdiObject pointer and read
// back as one, so the conversion has to go through this type on both sides.
struct GdiObject {
    explicit GdiObject(GdiKind k) : kind(k) {}
    virtual ~GdiObject() = default;
    GdiKind kind;
    int selections = 0;  // DCs it is selected into
    // A stock object lives as long as the program: DeleteObject reports success for it and leaves
    // it in place.
    bool stock = false;
};

struct GdiFont : GdiObject {
    GdiFont() : GdiObject(GdiKind::Font) {}
    // The request as the caller gave it; GetTextMetricsA reports weight, style, pitch and
    // character set from here, while sizes come from the QFont.
    LOGFONTA log = {};
    QFont font;
};

struct GdiBitmap : GdiObject {
    GdiBitmap() : GdiObject(GdiKind::Bitmap) {}
    int width = 1, height = 1;
    bool topDown = true;
    // Rows lie without padding in storage order. CreateDIBSection hands out a pointer into this
    // vector, so it must not be resized once the bitmap has been returned.
    std::vector<uint32_t> pixels = std::vector<uint32_t>(1, 0);
    // Maps a picture row, counted from the top, to its storage. In a bottom-up bitmap 10 rows
    // high, y = 0 is stored row 9. The caller keeps y within 0 to height - 1.
    uint32_t* Row(int y) { return pixels.data() + size_t(topDown ? y : height - 1 - y) * size_t(width); }
};

// State behind an HDC. font and bitmap are never null once CreateCompatibleDC has run, and the
// drawing and measuring calls use them without a check.
struct MemoryDC {
    GdiFont* font = nullptr;
    GdiBitmap* bitmap = nullptr;
    COLORREF text = 0;
    COLORREF back = 0xFFFFFF;
    UINT align = 0;
    int mapMode = MM_TEXT;
    DWORD mapperFlags = 0;
};

// Created fonts and bitmaps that have not been deleted. A handle is looked up here before it is
// dereferenced, so an unknown value makes the call fail. The stock objects are not listed.
std::unordered_set<const void*>& LiveObjects() {
    static std::unordered_set<const void*> live;
    return live;
}

std::unordered_set<const void*>& LiveDCs() {
    static std::unordered_set<const void*> live;
    return live;
}

QFont MakeQFont(const LOGFONTA& log) {
    // Qt's font classes need an application object, so this comes before the first of them.
    vxwin::detail::EnsureApplication();
    // The length is bounded because a name may fill the whole array with no terminator.
    const QString face = QString::fromLatin1(log.lfFaceName, int(strnlen(log.lfFaceName, LF_FACESIZE)));
    QFont font(face);
    // A face that is not installed falls back (through fontconfig) to a
    // proportional sans face rather than to whatever comes first.
    font.setStyleHint(QFont::SansSerif);
    // An unspecified weight becomes normal; others are held to Qt's range of 1 to 1000.
    font.setWeight(QFont::Weight(std::clamp(log.lfWeight == FW_DONTCARE ? FW_NORMAL : int(log.lfWeight), 1, 1000)));
    font.setItalic(log.lfItalic != 0);
    font.setUnderline(log.lfUnderline != 0);
    font.setStrikeOut(log.lfStrikeOut != 0);
    // Without kerning, the advance of a character does not depend on its neighbour.
    font.setKerning(false);
    // DrawRun reads this strategy back to decide on its antialiasing hint.
    font.setStyleStrategy(log.lfQuality == 3 ? QFont::NoAntialias : QFont::PreferAntialias);
    // Negative: the em height; positive: the cell height (ascent + descent);
    // 0: a default size.
    const int height = log.lfHeight == 0 ? 16 : std::min(std::abs(int(log.lfHeight)), 4096);
    font.setPixelSize(std::max(height, 1));
    if (log.lfHeight > 0) {
        // A positive height asks for a cell, but Qt sets the em. The font is first measured at the
        // requested number, then scaled by requested / measured: for 20 with a measured cell of
        // 24, 20 * 20 / 24 gives 17 pixels. The limit of 4096 above keeps height * height within
        // an int.
        const double cell = QFontMetricsF(font).height();
        if (cell > 0.0) font.setPixelSize(std::max(1, int(std::lround(height * height / cell))));
    }
    return font;
}

// The font of a new DC, built on first use and shared by all DCs. Its height stays 0, so MakeQFont
// gives it 16 pixels.
GdiFont* StockFont() {
    static GdiFont* font = [] {
        auto* f = new GdiFont;
        f->stock = true;
        std::strcpy(f->log.lfFaceName, "System");
        f->log.lfWeight = FW_BOLD;
        f->font = MakeQFont(f->log);
        return f;
    }();
    return font;
}

// The bitmap of a new DC: a single pixel, so drawing before a DIB is selected has a valid target
// and is clipped to (0, 0).
GdiBitmap* StockBitmap() {
    static GdiBitmap* bitmap = [] {
        auto* b = new GdiBitmap;
        b->stock = true;
        return b;
    }();
    return bitmap;
}

MemoryDC* ToDC(HDC dc) {
    return LiveDCs().count(dc) ? reinterpret_cast<MemoryDC*>(dc) : nullptr;
}

GdiObject* ToObject(HGDIOBJ object) {
    auto* o = reinterpret_cast<GdiObject*>(object);
    // The stock objects are compared by address, since they are not in the live set.
    if (o == StockFont() || o == StockBitmap()) return o;
    return LiveObjects().count(object) ? o : nullptr;
}

QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

QString Latin1(LPCSTR text, int length) {
    return QString::fromLatin1(text, length);
}

// Draws one line of text with its cell's background filled, top-left at
// (x, y), into the DC's bitmap; clip (when given) limits the pixels written.
void DrawRun(MemoryDC* dc, int x, int y, const QString& text, const RECT* clip) {
    // The same metrics as in GetTextExtentPoint32A, so the filled cell is as large as the measured
    // text. Parts of a glyph that overhang the cell are cut off.
    const QFontMetrics metrics(dc->font->font);
    const int width = metrics.horizontalAdvance(text);
    const int height = metrics.height();
    // Empty text has no width and draws nothing, not even background.
    if (width <= 0 || height <= 0) return;
    QImage cell(width, height, QImage::Format_RGB32);
    cell.fill(ToQColor(dc->back));
    {
        // The inner scope ends the painter before the cell's pixels are read.
        QPainter painter(&cell);
        painter.setRenderHint(QPainter::TextAntialiasing, dc->font->font.styleStrategy() != QFont::NoAntialias);
        painter.setFont(dc->font->font);
        painter.setPen(ToQColor(dc->text));
        // Qt places text by its baseline, which lies one ascent below the top of the cell.
        painter.drawText(QPointF(0.0, metrics.ascent()), text);
    }
    GdiBitmap* bitmap = dc->bitmap;
    // The cell is intersected with the bitmap, then with clip; right and bottom are exclusive.
    // With x = -3, left is 0 and copying starts at the cell's column 3. An empty intersection
    // simply skips the loops.
    int left = std::max(x, 0), top = std::max(y, 0);
    int right = std::min(x + width, bitmap->width), bottom = std::min(y + height, bitmap->height);
    if (clip) {
        left = std::max(left, int(clip->left));
        top = std::max(top, int(clip->top));
        right = std::min(right, int(clip->right));
        bottom = std::min(bottom, int(clip->bottom));
    }
    for (int row = top; row < bottom; ++row) {
        const auto* source = reinterpret_cast<const uint32_t*>(cell.constScanLine(row - y));
        uint32_t* destination = bitmap->Row(row);
        // Format_RGB32 keeps 0xFF in the top byte; the mask clears it.
        for (int column = left; column < right; ++column) destination[column] = source[column - x] & 0x00FFFFFFu;
    }
}

// The A calls take Latin-1 text, one byte a character.
bool OneChar(UINT c) {
    return c <= 0xFF;
}

}  // namespace

HDC WINAPI CreateCompatibleDC(HDC) {
    // The DC passed in has no influence: each DC starts with the stock objects and default
    // colours.
    auto* dc = new MemoryDC;
    dc->font = StockFont();
    dc->bitmap = StockBitmap();
    LiveDCs().insert(dc);
    return reinterpret_cast<HDC>(dc);
}

BOOL WINAPI DeleteDC(HDC handle) {
    MemoryDC* dc = ToDC(handle);
    if (!dc) return FALSE;
    // Gives up the DC's hold on its objects so that DeleteObject can accept them afterwards. The
    // objects themselves stay alive and remain the caller's to delete.
    --dc->font->selections;
    --dc->bitmap->selections;
    LiveDCs().erase(dc);
    delete dc;
    return TRUE;
}

namespace {

// Sets one setting of a DC and returns what it was (failure for a bad DC).
template <class T>
T Exchange(HDC handle, T MemoryDC::*setting, T value, T failure) {
    MemoryDC* dc = ToDC(handle);
    if (!dc) return failure;
    const T previous = dc->*setting;
    dc->*setting = value;
    return previous;
}

}  // namespace

int WINAPI SetMapMode(HDC handle, int mode) {
    return Exchange(handle, &MemoryDC::mapMode, mode, 0);
}

DWORD WINAPI SetMapperFlags(HDC handle, DWORD flags) {
    // T is named explicitly here and in similar calls, so the failure constant converts to the
    // setting's type and takes no part in deduction.
    return Exchange<DWORD>(handle, &MemoryDC::mapperFlags, flags, GDI_ERROR);
}

UINT WINAPI SetTextAlign(HDC handle, UINT align) {
    return Exchange<UINT>(handle, &MemoryDC::align, align, GDI_ERROR);
}

int WINAPI GetDeviceCaps(HDC handle, int index) {
    if (!ToDC(handle)) return 0;
    return index == LOGPIXELSX || index == LOGPIXELSY ? kLogicalPixelsPerInch : 0;
}

COLORREF WINAPI SetTextColor(HDC handle, COLORREF color) {
    // With the top byte cleared, a stored colour can never equal CLR_INVALID, so a returned
    // previous colour is distinct from failure.
    return Exchange<COLORREF>(handle, &MemoryDC::text, color & 0x00FFFFFFu, CLR_INVALID);
}

COLORREF WINAPI SetBkColor(HDC handle, COLORREF color) {
    return Exchange<COLORREF>(handle, &MemoryDC::back, color & 0x00FFFFFFu, CLR_INVALID);
}

HGDIOBJ WINAPI SelectObject(HDC handle, HGDIOBJ object) {
    MemoryDC* dc = ToDC(handle);
    GdiObject* o = ToObject(object);
    if (!dc || !o) return nullptr;
    GdiObject* previous = nullptr;
    // The kind decides the downcast, so it has to match the object's real type.
    if (o->kind == GdiKind::Font) {
        previous = dc->font;
        dc->font = static_cast<GdiFont*>(o);
    } else {
        previous = dc->bitmap;
        dc->bitmap = static_cast<GdiBitmap*>(o);
    }
    // Selecting the object that is already selected takes one off and adds one, leaving its count
    // unchanged.
    --previous->selections;
    ++o->selections;
    return reinterpret_cast<HGDIOBJ>(previous);
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
    GdiObject* o = ToObject(object);
    // TRUE for a stock object, FALSE for an unknown handle; neither is freed.
    if (!o || o->stock) return o != nullptr;
    if (o->selections > 0) return FALSE;
    // Removed from the live set before it is freed, so later calls with this handle no longer find
    // it.
    LiveObjects().erase(o);
    delete o;
    return TRUE;
}

int WINAPI MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    // The product of two 32-bit values is at most 2^62 in size, so it fits.
    const int64_t product = int64_t(number) * int64_t(numerator);
    // Rounded half away from zero.
    const int64_t half = std::abs(int64_t(denominator)) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    // Works on magnitudes and restores the sign afterwards: -15 * 1 / 2 becomes (15 + 1) / 2 = 8,
    // then -8. -1 can also be a genuine result, so callers cannot tell it from failure by the
    // value alone.
    const int64_t magnitude = (std::abs(product) + half) / std::abs(int64_t(denominator));
    const int64_t result = negative ? -magnitude : magnitude;
    if (result > INT32_MAX || result < INT32_MIN) return -1;
    return int(result);
}

HFONT WINAPI CreateFontIndirectA(const LOGFONTA* log) {
    if (!log) return nullptr;
    auto* font = new GdiFont;
    font->log = *log;
    // Ends the stored name even if the caller's array was full; the last character is given up for
    // it.
    font->log.lfFaceName[LF_FACESIZE - 1] = 0;
    font->font = MakeQFont(font->log);
    LiveObjects().insert(font);
    return reinterpret_cast<HFONT>(static_cast<GdiObject*>(font));
}

HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                         DWORD quality, DWORD pitchAndFamily, LPCSTR faceName) {
    LOGFONTA log = {height,
                    width,
                    escapement,
                    orientation,
                    weight,
                    BYTE(italic),
                    BYTE(underline),
                    BYTE(strikeOut),
                    BYTE(charSet),
                    BYTE(outPrecision),
                    BYTE(clipPrecision),
                    BYTE(quality),
                    BYTE(pitchAndFamily),
                    {}};
    // Copies at most 31 characters; the array was zeroed, so the last byte remains the terminator.
    if (faceName) std::strncpy(log.lfFaceName, faceName, LF_FACESIZE - 1);
    return CreateFontIndirectA(&log);
}

HBITMAP WINAPI CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    // Cleared first so that every refusal leaves the caller with null.
    if (bits) *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS || section) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // Widened before abs, so the most negative height has a magnitude too; the product below
    // cannot overflow 64 bits either. 8192 by 8192 is exactly the limit and is still accepted.
    const int64_t width = h.biWidth, height = std::abs(int64_t(h.biHeight));
    if (h.biBitCount != 32 || h.biCompression != BI_RGB || h.biPlanes != 1 || width <= 0 || height <= 0 ||
        width * height > kMaxDibPixels)
        return nullptr;
    auto* bitmap = new GdiBitmap;
    bitmap->width = int(width);
    bitmap->height = int(height);
    bitmap->topDown = h.biHeight < 0;
    bitmap->pixels.assign(size_t(width * height), 0);
    LiveObjects().insert(bitmap);
    // The caller writes straight into the bitmap's storage, valid until DeleteObject. For a
    // positive biHeight the first row there is the bottom one.
    if (bits) *bits = bitmap->pixels.data();
    return reinterpret_cast<HBITMAP>(static_cast<GdiObject*>(bitmap));
}

BOOL WINAPI GetTextExtentPoint32A(HDC handle, LPCSTR text, int length, SIZE* size) {
    MemoryDC* dc = ToDC(handle);
    if (!dc || !size || length < 0 || (!text && length > 0)) return FALSE;
    const QFontMetrics metrics(dc->font->font);
    size->cx = metrics.horizontalAdvance(Latin1(text, length));
    // The height is that of the font's cell, so empty text measures 0 wide but a full line high.
    size->cy = metrics.height();
    return TRUE;
}

BOOL WINAPI GetTextMetricsA(HDC handle, TEXTMETRICA* tm) {
    MemoryDC* dc = ToDC(handle);
    if (!dc || !tm) return FALSE;
    const QFont& font = dc->font->font;
    const QFontMetrics metrics(font);
    *tm = {};
    tm->tmHeight = metrics.height();
    tm->tmAscent = metrics.ascent();
    tm->tmDescent = metrics.descent();
    // What the cell has beyond the em: a 16-pixel font with a cell of 19 gives 3. MakeQFont always
    // sets a pixel size, so pixelSize() is valid here.
    tm->tmInternalLeading = std::max(0, metrics.height() - font.pixelSize());
    tm->tmExternalLeading = std::max(0, metrics.leading());
    tm->tmAveCharWidth = metrics.averageCharWidth();
    tm->tmMaxCharWidth = metrics.maxWidth();
    tm->tmWeight = dc->font->log.lfWeight == FW_DONTCARE ? FW_NORMAL : dc->font->log.lfWeight;
    tm->tmDigitizedAspectX = kLogicalPixelsPerInch;
    tm->tmDigitizedAspectY = kLogicalPixelsPerInch;
    tm->tmFirstChar = 32;
    tm->tmLastChar = 255;
    tm->tmDefaultChar = '?';
    tm->tmBreakChar = ' ';
    tm->tmItalic = dc->font->log.lfItalic;
    tm->tmUnderlined = dc->font->log.lfUnderline;
    tm->tmStruckOut = dc->font->log.lfStrikeOut;
    tm->tmPitchAndFamily = dc->font->log.lfPitchAndFamily;
    tm->tmCharSet = dc->font->log.lfCharSet;
    return TRUE;
}

namespace {

// widths[0 .. last - first] from make(metrics of the DC's font, character).
template <class Metrics, class Out, class Make>
BOOL ForChars(HDC handle, UINT first, UINT last, Out* widths, Make make) {
    MemoryDC* dc = ToDC(handle);
    // Checking last is enough because first is not above it. The caller's array needs last - first
    // + 1 entries: 'A' to 'C' fills 0 to 2.
    if (!dc || !widths || first > last || !OneChar(last)) return FALSE;
    const Metrics metrics(dc->font->font);
    for (UINT c = first; c <= last; ++c) widths[c - first] = make(metrics, QChar::fromLatin1(char(c)));
    return TRUE;
}

}  // namespace

BOOL WINAPI GetCharABCWidthsFloatA(HDC handle, UINT first, UINT last, ABCFLOAT* widths) {
    return ForChars<QFontMetricsF>(handle, first, last, widths, [](const QFontMetricsF& m, QChar ch) {
        const qreal a = m.leftBearing(ch), c = m.rightBearing(ch);
        // B is what remains, so A + B + C equals the advance: an advance of 10 with bearings 1 and
        // -1 gives B = 10.
        return ABCFLOAT{FLOAT(a), FLOAT(m.horizontalAdvance(ch) - a - c), FLOAT(c)};
    });
}

BOOL WINAPI GetCharABCWidthsA(HDC handle, UINT first, UINT last, ABC* widths) {
    return ForChars<QFontMetrics>(handle, first, last, widths, [](const QFontMetrics& m, QChar ch) {
        const int a = m.leftBearing(ch), c = m.rightBearing(ch);
        // abcB is unsigned, so a negative remainder is raised to 0 instead of wrapping to a huge
        // width.
        return ABC{a, UINT(std::max(0, m.horizontalAdvance(ch) - a - c)), c};
    });
}

BOOL WINAPI GetCharWidth32A(HDC handle, UINT first, UINT last, INT* widths) {
    return ForChars<QFontMetrics>(handle, first, last, widths,
                                  [](const QFontMetrics& m, QChar ch) { return INT(m.horizontalAdvance(ch)); });
}

BOOL WINAPI TextOutA(HDC handle, int x, int y, LPCSTR text, int length) {
    MemoryDC* dc = ToDC(handle);
    if (!dc || length < 0 || (!text && length > 0)) return FALSE;
    // No clip rectangle: only the bitmap's edges limit the text.
    DrawRun(dc, x, y, Latin1(text, length), nullptr);
    return TRUE;
}

int WINAPI DrawTextA(HDC handle, LPCSTR text, int length, RECT* rect, UINT format) {
    MemoryDC* dc = ToDC(handle);
    if (!dc || !rect || length < 0 || (!text && length > 0)) return 0;
    const QString line = Latin1(text, length);
    const QFontMetrics metrics(dc->font->font);
    // Measures only: left and top stay as given, and no pixel is touched.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + metrics.horizontalAdvance(line);
        rect->bottom = rect->top + metrics.height();
        return metrics.height();
    }
    // The rectangle both places and clips the text; with DT_NOCLIP it only places it.
    DrawRun(dc, rect->left, rect->top, line, (format & DT_NOCLIP) ? nullptr : rect);
    return metrics.height();
}
