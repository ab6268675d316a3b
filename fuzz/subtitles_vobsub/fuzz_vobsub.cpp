// Fuzzes the VobSub stages. The first byte picks the stage, the rest is its input:
//   0  DecodeSubPicture over the bytes as a ".sub" file, then crop, smooth and scale
//   1  ReadIfoPalette over the bytes as an ".IFO" file
//   2  LoadVobSub: the bytes up to the first NUL are the ".IDX" text, the rest the ".sub"
//      file; the ".IFO" is a fixed valid one
// Invariants: pictures are empty or hold width x height pixels, palette levels are never 0,
// loaded entries have pixels and start before they end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "filter/subtitles/color_tables.h"
#include "filter/subtitles/subtitle_store.h"
#include "filter/subtitles/vobsub.h"
#include "platform/machine.h"
#include "platform/path_map.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

void CheckPicture(const SubtitlePicture& p) {
    if (p.HasPixels())
        Check(p.width > 0 && p.height > 0, "a picture with pixels has a size");
    else
        Check(p.width == 0 && p.height == 0, "an empty picture has no size");
}

void WriteHost(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    Check(f != nullptr, "temporary file can be written");
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// A folder of this process for the three files, inside a machine root of its own.
struct Workspace {
    std::filesystem::path folder;
    std::string subPath;  // Windows path of the ".sub" file

    Workspace() {
        std::random_device random;
        folder = std::filesystem::temp_directory_path() /
                 ("fuzz_vobsub_" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(folder / "root");
        platform::SetMachineRoot((folder / "root").string());
        platform::EnsureMachineRoot();
        // A palette file whose colour table is the identity ramp of Y.
        std::vector<uint8_t> ifo(0x10A4 + 64, 0);
        for (int i = 0; i < 16; ++i) ifo[0x10A4 + i * 4 + 1] = static_cast<uint8_t>(16 + i * 14);
        WriteHost(folder / "f.ifo", ifo.data(), ifo.size());
        Check(platform::ToWindowsPath((folder / "f.sub").string(), subPath), "Windows path");
    }
    ~Workspace() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

void FuzzDecode(const uint8_t* data, size_t size) {
    if (size < 4) return;
    // Two bytes for the scale target, the rest is the file.
    int32_t targetWidth = data[0] * 4, targetHeight = data[1] * 4;
    bool smooth = data[0] & 1;
    vobsub::MemoryByteSource sub(data + 2, size - 2);
    uint8_t palette[vobsub::PaletteSize];
    for (int i = 0; i < vobsub::PaletteSize; ++i) palette[i] = static_cast<uint8_t>(1 + i * 16);
    SubtitlePicture picture;
    int32_t duration = 0;
    int result = vobsub::DecodeSubPicture(picture, duration, 0, sub, palette);
    CheckPicture(picture);
    Check(duration >= 0, "durations are not negative");
    if (result != 0) {
        Check(!picture.HasPixels(), "a failed decode leaves an empty picture");
        return;
    }
    vobsub::CropPicture(picture);
    CheckPicture(picture);
    if (smooth) vobsub::SmoothPicture(picture);
    CheckPicture(picture);
    vobsub::ScalePicture(picture, targetWidth, targetHeight);
    CheckPicture(picture);
}

void FuzzPalette(const uint8_t* data, size_t size) {
    ColorTables tables;
    BuildColorTables(tables);
    vobsub::MemoryByteSource ifo(data, size);
    uint8_t palette[vobsub::PaletteSize];
    if (vobsub::ReadIfoPalette(ifo, tables, palette) == 0)
        for (uint8_t level : palette) Check(level != 0, "no palette colour is transparent");
}

void FuzzIndex(const uint8_t* data, size_t size) {
    static Workspace workspace;
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    size_t indexSize = nul ? static_cast<size_t>(nul - data) : size;
    WriteHost(workspace.folder / "f.idx", data, indexSize);
    size_t subStart = nul ? indexSize + 1 : size;
    WriteHost(workspace.folder / "f.sub", data + subStart, size - subStart);
    SubtitleStore store;
    store.preferredLanguage = "English";
    int result = store.LoadVobSub(workspace.subPath.c_str());
    Check(result == 0 || result == 1 || result == -1, "parser results are 0, 1 or -1");
    Check((result == 0) == (store.entries.count() > 0), "0 exactly when entries were loaded");
    for (int32_t i = 0; i < store.entries.count(); ++i) {
        const SubtitleEntry& e = *store.entries[i];
        Check(e.kind == SubtitleEntry::KindPicture && e.picture->HasPixels(), "picture entries");
        CheckPicture(*e.picture);
        Check(e.startMs < e.endMs, "entries start before they end");
    }
    if (store.languages.count() > 0)
        Check(store.selectedLanguage >= 0 && store.selectedLanguage < store.languages.count(),
              "the selected language exists");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    switch (data[0] % 3) {
        case 0:
            FuzzDecode(data + 1, size - 1);
            break;
        case 1:
            FuzzPalette(data + 1, size - 1);
            break;
        default:
            FuzzIndex(data + 1, size - 1);
            break;
    }
    return 0;
}
