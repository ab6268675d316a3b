#include "platform/text/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/codepage.h"
#include "platform/text/draw_text.h"

namespace platform::text {

namespace {
bool FindFallbackFace(char32_t c, int32_t weight, std::string& file, int& index);
// Blends the glyph loaded in `slot` into the image, white over what is there (see drawGlyph).
void BlendSlot(FT_GlyphSlot slot, int32_t penX, int32_t baseline, const Image32& image,
               const TextRect& clip);

// The characters that only steer the text and have no picture of their own: direction marks,
// embeddings and isolates, joiners, the zero-width space and no-break space (byte-order mark),
// the soft hyphen, variation selectors, tags and the other default-ignorable code points. A
// face may give them a visible glyph (or none, and the fallback face a box), which the shaping
// of a line hides; drawn one by one they take no room and draw nothing either.
bool IsInvisibleFormatCharacter(char32_t c) {
    return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x17B4 ||
           c == 0x17B5 || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 ||
           (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
           (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

}  // namespace

// The faces a font draws with: the one found for the request, then the fallback faces that
// fontconfig names for characters the first one lacks, each opened once, at the same size.
struct Font::Engine {
    struct Face {
        FT_Face face = nullptr;
        hb_font_t* shaper = nullptr;  // made on the first shaping with this face
        std::string file;
        int index = 0;
    };
    FT_Library library = nullptr;
    std::vector<Face> faces;  // [0] the face found for the request
    FT_F26Dot6 size26_6 = 0;
    int32_t weight = 400;
    bool embolden = false;  // bold asked for, the face found has no bold style
    std::unordered_map<char32_t, int> faceOfChar;

    ~Engine() {
        for (Face& f : faces) {
            if (f.shaper) hb_font_destroy(f.shaper);
            if (f.face) FT_Done_Face(f.face);
        }
        if (library) FT_Done_FreeType(library);
    }

    FT_Face primary() const { return faces[0].face; }

    // Opens a face at the font's size; its index in `faces`, or -1.
    int open(const std::string& file, int index) {
        for (size_t i = 0; i < faces.size(); ++i)
            if (faces[i].file == file && faces[i].index == index) return static_cast<int>(i);
        FT_Face face = nullptr;
        if (FT_New_Face(library, file.c_str(), index, &face) != 0) return -1;
        if (!FT_IS_SCALABLE(face) || FT_Set_Char_Size(face, 0, size26_6, 72, 72) != 0) {
            FT_Done_Face(face);
            return -1;
        }
        faces.push_back({face, nullptr, file, index});
        return static_cast<int>(faces.size()) - 1;
    }

    // The face that draws `c`: the first one when it has the character (or for white space and
    // controls), else a fallback face that has it, else the first one (its missing-glyph box).
    int faceFor(char32_t c) {
        if (c <= 0x20 || FT_Get_Char_Index(primary(), c) != 0) return 0;
        auto known = faceOfChar.find(c);
        if (known != faceOfChar.end()) return known->second;
        int chosen = 0;
        for (size_t i = 1; i < faces.size() && chosen == 0; ++i)
            if (FT_Get_Char_Index(faces[i].face, c) != 0) chosen = static_cast<int>(i);
        std::string file;
        int index = 0;
        if (chosen == 0 && FindFallbackFace(c, weight, file, index)) {
            int opened = open(file, index);
            if (opened > 0 && FT_Get_Char_Index(faces[opened].face, c) != 0) chosen = opened;
        }
        faceOfChar.emplace(c, chosen);
        return chosen;
    }

    // Loads the hinted outline of glyph `glyph` of face `f` into its slot.
    bool loadGlyph(int f, FT_UInt glyph) const {
        FT_Face face = faces[static_cast<size_t>(f)].face;
        if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
        if (embolden) FT_GlyphSlot_Embolden(face->glyph);
        return true;
    }
    // The same for a character, in the face that draws it; the face's index in `f`.
    bool load(char32_t c, int& f) {
        f = faceFor(c);
        return loadGlyph(f, FT_Get_Char_Index(faces[static_cast<size_t>(f)].face, c));
    }

    hb_font_t* shaper(int f) {
        Face& face = faces[static_cast<size_t>(f)];
        if (!face.shaper) {
            face.shaper = hb_ft_font_create_referenced(face.face);
            hb_ft_font_set_load_flags(face.shaper, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP);
        }
        return face.shaper;
    }
};

namespace {

// The fontconfig language whose coverage a character set asks for; null for the Western sets,
// which every Latin face covers.
const char* LanguageForCharset(int32_t charset) {
    switch (charset) {
        case 161:
            return "el";
        case 162:
            return "tr";
        case 163:
            return "vi";
        case 177:
            return "he";
        case 178:
            return "ar";
        case 186:
            return "lt";
        case 204:
            return "ru";
        case 238:
            return "pl";
        case 222:
            return "th";
        case 128:
            return "ja";
        case 129:
            return "ko";
        case 134:
            return "zh-cn";
        case 136:
            return "zh-tw";
        default:
            return nullptr;
    }
}

// Xft (the window system's text drawing under FLTK) keeps fontconfig objects until the
// process ends; when it is loaded, releasing fontconfig's configuration under it trips
// fontconfig's own checks. Whether it is loaded is asked of the process, not of this library,
// because a module and its host program each hold their own copy of this library.
void FinishFontconfig() {
    if (dlsym(RTLD_DEFAULT, "XftFontOpen") == nullptr) FcFini();
}

// Fontconfig is initialised once per process. Its configuration is released again at exit:
// FcInit keeps a few allocations that only FcFini frees, and the leak checker of the sanitizer
// builds counts them otherwise. No Font holds fontconfig objects, so nothing of ours uses them
// then.
bool InitFontconfig() {
    static const bool ready = [] {
        if (!FcInit()) return false;
        std::atexit(FinishFontconfig);
        return true;
    }();
    return ready;
}

struct FaceMatch {
    std::string file;
    int index = 0;
    int weight = FC_WEIGHT_REGULAR;  // fontconfig scale
    std::string family;
    std::string style;
};

// The best face for `family` (empty: only the generic sans-serif family), the weight and the
// language of the character set. Null when fontconfig finds nothing.
FcPattern* MatchPattern(const std::string& family, int32_t requestedWeight, const char* lang) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return nullptr;
    if (!family.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // After the named family, the generic sans-serif family: a face that is not installed falls
    // back to the nearest installed sans face rather than to whatever the default is.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    // GDI weight 0 is "don't care", which GDI draws as normal.
    int weight = requestedWeight <= 0 ? 400 : std::min(requestedWeight, 1000);
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    if (lang) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    return match;
}

// Whether a matched face covers the language (any territory of it).
bool CoversLanguage(FcPattern* match, const char* lang) {
    FcLangSet* languages = nullptr;
    if (FcPatternGetLangSet(match, FC_LANG, 0, &languages) != FcResultMatch) return false;
    return FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(lang)) !=
           FcLangDifferentLang;
}

// A face that has `c`, from fontconfig's list of sans faces ordered by nearness (its coverage
// of the character counts in the order). False when no installed face has it.
bool FindFallbackFace(char32_t c, int32_t requestedWeight, std::string& file, int& index) {
    if (!InitFontconfig()) return false;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* wanted = FcCharSetCreate();
    if (!pattern || !wanted) {
        if (pattern) FcPatternDestroy(pattern);
        if (wanted) FcCharSetDestroy(wanted);
        return false;
    }
    FcCharSetAddChar(wanted, static_cast<FcChar32>(c));
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    int weight = requestedWeight <= 0 ? 400 : std::min(requestedWeight, 1000);
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    bool found = false;
    for (int i = 0; sorted && i < sorted->nfont && !found; ++i) {
        FcCharSet* has = nullptr;
        FcChar8* name = nullptr;
        if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
            !FcCharSetHasChar(has, static_cast<FcChar32>(c)) ||
            FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &name) != FcResultMatch)
            continue;
        FcBool scalable = FcTrue;
        FcPatternGetBool(sorted->fonts[i], FC_SCALABLE, 0, &scalable);
        if (!scalable) continue;
        file = reinterpret_cast<const char*>(name);
        if (FcPatternGetInteger(sorted->fonts[i], FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        found = true;
    }
    if (sorted) FcFontSetDestroy(sorted);
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
    return found;
}

bool MatchFace(const FontRequest& request, FaceMatch& found) {
    if (!InitFontconfig()) return false;
    std::string family;
    for (char32_t c : DecodeText(request.face, 0)) AppendUtf8(family, c);
    const char* lang = LanguageForCharset(request.charset);
    FcPattern* match = MatchPattern(family, request.weight, lang);
    // The named family wins over the language in fontconfig's ranking. When that face cannot
    // show the character set's script (Arabic in a Latin face), the nearest sans face that can
    // is taken instead, as the character set asks for a face of that script.
    if (match && lang && !family.empty() && !CoversLanguage(match, lang)) {
        if (FcPattern* covering = MatchPattern(std::string(), request.weight, lang)) {
            if (CoversLanguage(covering, lang)) {
                FcPatternDestroy(match);
                match = covering;
            } else {
                FcPatternDestroy(covering);
            }
        }
    }
    if (!match) return false;
    FcChar8* text = nullptr;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &text) == FcResultMatch;
    if (ok) {
        found.file = reinterpret_cast<const char*>(text);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &found.index) != FcResultMatch) found.index = 0;
        if (FcPatternGetInteger(match, FC_WEIGHT, 0, &found.weight) != FcResultMatch)
            found.weight = FC_WEIGHT_REGULAR;
        if (FcPatternGetString(match, FC_FAMILY, 0, &text) == FcResultMatch)
            found.family = reinterpret_cast<const char*>(text);
        if (FcPatternGetString(match, FC_STYLE, 0, &text) == FcResultMatch)
            found.style = reinterpret_cast<const char*>(text);
    }
    FcPatternDestroy(match);
    return ok;
}

}  // namespace

std::unique_ptr<Font> Font::Create(const FontRequest& request) {
    if (request.emHeight < 1 && request.cellHeight < 1) return nullptr;
    FaceMatch match;
    if (!MatchFace(request, match)) return nullptr;

    std::unique_ptr<Font> font(new Font());
    font->engine_ = std::make_unique<Engine>();
    Engine& engine = *font->engine_;
    if (FT_Init_FreeType(&engine.library) != 0) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(engine.library, match.file.c_str(), match.index, &face) != 0) return nullptr;
    engine.faces.push_back({face, nullptr, match.file, match.index});
    if (!FT_IS_SCALABLE(face)) return nullptr;

    // The cell of a GDI font is the Windows ascent plus descent of the OS/2 table; the em is
    // scaled so that the cell is exactly cellHeight pixels. Faces without the table use the
    // horizontal header's ascender and descender.
    long ascentUnits = face->ascender;
    long descentUnits = -face->descender;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        ascentUnits = os2->usWinAscent;
        descentUnits = os2->usWinDescent;
    }
    if (ascentUnits + descentUnits <= 0) {
        ascentUnits = face->units_per_EM;
        descentUnits = 0;
    }
    double cellUnits = static_cast<double>(ascentUnits + descentUnits);
    double ppem = request.cellHeight * static_cast<double>(face->units_per_EM) / cellUnits;
    int32_t cellHeight = request.cellHeight;
    if (request.emHeight > 0) {
        ppem = request.emHeight;
        cellHeight = static_cast<int32_t>(
            std::lround(request.emHeight * cellUnits / static_cast<double>(face->units_per_EM)));
    }
    auto size26_6 = static_cast<FT_F26Dot6>(std::lround(ppem * 64.0));
    if (size26_6 < 1 || FT_Set_Char_Size(face, 0, size26_6, 72, 72) != 0) return nullptr;
    engine.size26_6 = size26_6;
    engine.weight = request.weight;

    font->cellHeight_ = cellHeight;
    font->ascent_ = static_cast<int32_t>(std::lround(cellHeight * ascentUnits / cellUnits));
    font->charset_ = request.charset;
    font->family_ = match.family;
    font->style_ = match.style;
    engine.embolden = request.weight >= 600 && match.weight < FC_WEIGHT_DEMIBOLD;
    return font;
}

Font::~Font() = default;

int32_t Font::advance(char32_t c) const {
    auto known = advances_.find(c);
    if (known != advances_.end()) return known->second;
    int32_t width = 0;
    int f = 0;
    if (!IsInvisibleFormatCharacter(c) && engine_->load(c, f))
        width = static_cast<int32_t>(
            (engine_->faces[static_cast<size_t>(f)].face->glyph->advance.x + 32) >> 6);
    advances_.emplace(c, width);
    return width;
}

void Font::drawGlyph(char32_t c, int32_t penX, int32_t baseline, const Image32& image,
                     const TextRect& clip) const {
    if (IsInvisibleFormatCharacter(c)) return;
    int f = 0;
    if (!engine_->load(c, f)) return;
    BlendSlot(engine_->faces[static_cast<size_t>(f)].face->glyph, penX, baseline, image, clip);
}

namespace {

// Characters that take the face of the letters around them: blanks, digits and the punctuation
// common to every script, and marks, which belong to their base letter.
bool TakesNeighbourFace(char32_t c) {
    if (c <= 0x40) return true;
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
            return true;
        default:
            return false;
    }
}

}  // namespace

void Font::shape(std::u32string_view run, bool rightToLeft, std::vector<ShapedGlyph>& out) const {
    out.clear();
    if (run.empty()) return;
    // The run is cut where the face that draws its letters changes (a Han character in a line
    // of accented Latin comes from a fallback face), and each piece is shaped with its face;
    // blanks, common punctuation and marks stay in the piece before them (the first piece takes
    // those it starts with).
    struct Piece {
        size_t begin, end;
        int face;
    };
    std::vector<Piece> pieces;
    int current = -1;
    size_t pieceBegin = 0;
    for (size_t i = 0; i < run.size(); ++i) {
        if (TakesNeighbourFace(run[i])) continue;
        int f = engine_->faceFor(run[i]);
        if (current == -1) {
            current = f;
        } else if (f != current) {
            pieces.push_back({pieceBegin, i, current});
            pieceBegin = i;
            current = f;
        }
    }
    pieces.push_back({pieceBegin, run.size(), current == -1 ? 0 : current});
    // In a right-to-left run the first piece is the rightmost.
    if (rightToLeft) std::reverse(pieces.begin(), pieces.end());
    hb_buffer_t* buffer = hb_buffer_create();
    for (const Piece& piece : pieces) {
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(run.data()),
                            static_cast<int>(run.size()), static_cast<unsigned int>(piece.begin),
                            static_cast<int>(piece.end - piece.begin));
        hb_buffer_guess_segment_properties(buffer);
        hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_shape(engine_->shaper(piece.face), buffer, nullptr, 0);
        unsigned int count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
        // Positions are in 26.6 pixels; advances are rounded to whole pixels as the characters
        // of the unshaped text are.
        for (unsigned int i = 0; i < count; ++i)
            out.push_back({info[i].codepoint, piece.face,
                           static_cast<int32_t>((position[i].x_advance + 32) >> 6),
                           static_cast<int32_t>((position[i].x_offset + 32) >> 6),
                           static_cast<int32_t>((position[i].y_offset + 32) >> 6)});
    }
    hb_buffer_destroy(buffer);
}

void Font::drawShapedGlyph(const ShapedGlyph& glyph, int32_t penX, int32_t baseline,
                           const Image32& image, const TextRect& clip) const {
    if (glyph.face < 0 || static_cast<size_t>(glyph.face) >= engine_->faces.size()) return;
    if (!engine_->loadGlyph(glyph.face, glyph.glyph)) return;
    BlendSlot(engine_->faces[static_cast<size_t>(glyph.face)].face->glyph, penX + glyph.xOffset,
              baseline - glyph.yOffset, image, clip);
}

namespace {

void BlendSlot(FT_GlyphSlot slot, int32_t penX, int32_t baseline, const Image32& image,
               const TextRect& clip) {
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.buffer == nullptr) return;

    int32_t left = std::max({clip.left, int32_t{0}});
    int32_t top = std::max({clip.top, int32_t{0}});
    int32_t right = std::min(clip.right, image.width);
    int32_t bottom = std::min(clip.bottom, image.height);
    int32_t x0 = penX + slot->bitmap_left;
    int32_t y0 = baseline - slot->bitmap_top;
    int32_t rows = static_cast<int32_t>(bitmap.rows);
    int32_t columns = static_cast<int32_t>(bitmap.width);
    int pitch = bitmap.pitch;
    for (int32_t r = 0; r < rows; ++r) {
        int32_t y = y0 + r;
        if (y < top || y >= bottom) continue;
        // A negative pitch stores the bottom row first.
        const unsigned char* source =
            pitch >= 0 ? bitmap.buffer + static_cast<ptrdiff_t>(r) * pitch
                       : bitmap.buffer + static_cast<ptrdiff_t>(rows - 1 - r) * -pitch;
        uint32_t* target = image.row(y);
        int32_t from = std::max(0, left - x0);
        int32_t to = std::min(columns, right - x0);
        for (int32_t col = from; col < to; ++col) {
            uint32_t a = source[col];
            if (a == 0) continue;
            uint32_t& pixel = target[x0 + col];
            uint32_t g = pixel & 0xFF;
            uint32_t level = g + ((255 - g) * a + 127) / 255;
            pixel = level * 0x010101u;
        }
    }
}

}  // namespace

std::vector<std::string> InstalledFamilies() {
    std::vector<std::string> families;
    if (!InitFontconfig()) return families;
    // The letters of Latin-1 (ASCII and the accented letters U+00C0..U+00FF): a family that
    // lacks one cannot show Western text, so a font list of that character set leaves it out.
    FcCharSet* latin = FcCharSetCreate();
    for (FcChar32 c = 'A'; c <= 'Z'; ++c) FcCharSetAddChar(latin, c);
    for (FcChar32 c = 'a'; c <= 'z'; ++c) FcCharSetAddChar(latin, c);
    for (FcChar32 c = 0xC0; c <= 0xFF; ++c)
        if (c != 0xD7 && c != 0xF7) FcCharSetAddChar(latin, c);
    FcPattern* pattern = FcPatternCreate();
    if (pattern) FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_CHARSET, nullptr);
    FcFontSet* set =
        (pattern && objects && latin) ? FcFontList(nullptr, pattern, objects) : nullptr;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcCharSet* covered = nullptr;
            if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &covered) != FcResultMatch ||
                FcCharSetSubtractCount(latin, covered) != 0)
                continue;
            FcChar8* name = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch)
                families.emplace_back(reinterpret_cast<const char*>(name));
        }
        FcFontSetDestroy(set);
    }
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    if (latin) FcCharSetDestroy(latin);
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}

}  // namespace platform::text
