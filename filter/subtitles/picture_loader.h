// LoadPicture: a Windows bitmap file (24, 8, 4 or 1 bits per pixel) as a gray subtitle picture.
#pragma once

#include "filter/subtitles/subtitle_store.h"

// Fills `picture` from the bitmap file at `path`, opened through `files` (null: a Windows path).
// 0 on success; -1 on failure (null path, not a bitmap, unsupported depth, size the file cannot
// hold, short read), and then the picture is empty. Gray = min(255, Rw[red] + Gw[green] +
// Bw[blue]) of ColorTables.
int LoadPicture(SubtitlePicture& picture, const char* path, const SubtitleFiles* files = nullptr);
