#pragma once
// The drawing of one sheet as a list of primitives in page coordinates (map + margin). The
// rectangles follow the window system's raster rules: fills cover left..right-1 and
// top..bottom-1, outlines of rectangles cover the same pixels, and a line leaves out its end
// point. A painter executes the list in order; later primitives cover earlier ones.
#include <cstdint>
#include <string>

struct MapColor {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const MapColor&, const MapColor&) = default;
};

struct MapRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const MapRect&, const MapRect&) = default;
};

enum class MapPrimitiveKind : uint8_t {
    Line,      // (left, top) to (right, bottom), end point left out, one pixel of `pen`
    RoundRect, // outline of `pen` with a corner ellipse of corner x corner, inside of `brush`
    Rectangle, // outline of `pen`, inside of `brush`
    Fill,      // `brush` only
    Text,      // `text` with its cell at rect, `pen` on an opaque background of `brush`
};

struct MapPrimitive {
    MapPrimitiveKind kind = MapPrimitiveKind::Fill;
    MapRect rect;
    MapColor pen;
    MapColor brush;
    int32_t corner = 0;
    std::u16string text;
    int32_t box = -1; // a caption: its box's index in the sheet, for a layout made at load
};

namespace mapcolor {
constexpr MapColor kBlack{0, 0, 0};
constexpr MapColor kWhite{255, 255, 255};
constexpr MapColor kGrid{196, 196, 196};
constexpr MapColor kYellow{255, 255, 0};
constexpr MapColor kGreen{0, 128, 0};
constexpr MapColor kDarkRed{128, 0, 0};
constexpr MapColor kGrey{128, 128, 128};
constexpr MapColor kRed{255, 0, 0};
constexpr MapColor kHandle{0, 255, 0};
// A Status the station does not know gets a neutral light grey with black text, so such a
// box stays visible and readable without looking like any known state.
constexpr MapColor kUnknownStatus{192, 192, 192};
} // namespace mapcolor
