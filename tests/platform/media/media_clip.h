// Writes small media files for the tests with the system's encoding libraries: H.264 (or
// MPEG-4 part 2 where no H.264 encoder is there) in MP4 or Matroska, with AAC or 16-bit PCM sound.
// Frame f is grey at luma LumaOf(f) in its top half and black below, so a test can tell the
// frames and their row order apart after lossy coding; the sound is a 440 Hz tone exactly as
// long as the picture.
#pragma once

#include <string>

namespace mediatest {

struct ClipShape {
    std::string container = "matroska";  // or "mp4"
    int width = 64;
    int height = 48;
    int rateNum = 25;
    int rateDen = 1;
    int frames = 10;
    bool audio = true;
    bool pcm = false;  // else AAC
    int sampleRate = 48000;
    int channels = 2;
    int pixelAspectNum = 0;  // 0: square
    int pixelAspectDen = 0;
    bool video = true;
};

// The top half's luma of frame f: 16 levels 12 apart.
inline int LumaOf(int frame) {
    return 40 + 12 * (frame % 16);
}

// Writes `path` (a host path); false with the reason in `error`.
bool WriteClip(const std::string& path, const ClipShape& shape, std::string& error);

// The name of the video encoder WriteClip uses ("libx264" or "mpeg4").
std::string ClipVideoEncoder();

}  // namespace mediatest
