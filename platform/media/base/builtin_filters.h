// The sources and renderers of the platform, created by CLSID (CoCreateInstance) like any filter.
// Their classes live in platform/media/filters (toolkit_media_filters), which makes them known to
// CoCreateInstance when a program links it; the graph and other filters name them only by CLSID.
//
//   CLSID_Y4mSource    "YUV4MPEG2 Source": IFileSourceFilter; reads 8-bit 4:2:0, 4:2:2 and 4:4:4
//                      planar YUV4MPEG2 and delivers YUY2 frames (VIDEOINFOHEADER, 16 bits,
//                      AvgTimePerFrame from the frame rate), frame n at n × AvgTimePerFrame.
//                      Offers the bottom-up type (biHeight > 0) first, then the top-down one,
//                      and follows a type that the downstream allocator attaches to a buffer.
//                      Its output pin seeks (IMediaSeeking, media time): a start position while
//                      stopped, a stop position at any time, in whole frames.
//                      A truncated or malformed file ends the stream with EC_ERRORABORTEX and a
//                      message naming the file and the fault.
//   CLSID_PngWriter    "PNG Frame Writer": IFileSinkFilter (the folder); writes each frame as
//                      frame000000.png, ... with its sample times in the text chunks "Start" and
//                      "Stop" (100 ns units). Takes YUY2, RGB32 and RGB565 (VIDEOINFOHEADER or
//                      VIDEOINFOHEADER2, either row order) and follows types attached to samples.
//                      A type given to SetFileName restricts the input to types matching it.
//   CLSID_Y4mWriter    "YUV4MPEG2 Writer": IFileSinkFilter (the file); YUY2 in, a 4:2:2 Y4M out.
//   CLSID_NullRenderer "Null Renderer": takes anything and discards it.
//   CLSID_ToneSource   "PCM Tone Source": IToneSourceConfig; a 16-bit PCM sine tone.
//   CLSID_DSoundRender the audio renderer, which the graph knows as "Default DirectSound
//                      Device": takes PCM (FORMAT_WaveFormatEx); with a file name
//                      (IFileSinkFilter) it writes a WAV file of the format it was connected
//                      with, else it discards. It offers no clock, so a filter's clock (or the
//                      system clock) runs the graph.
// Every renderer answers IRendererStats.
#pragma once

#include <string>

#include "platform/media/base/interfaces.h"

namespace platform {

inline constexpr CLSID CLSID_Y4mSource = MakeGuid("{CEB64992-C33C-451A-8E1E-6BB394E23490}");
inline constexpr CLSID CLSID_PngWriter = MakeGuid("{56DF50F2-D4FD-4CD6-A35F-929903E1737C}");
inline constexpr CLSID CLSID_Y4mWriter = MakeGuid("{D494FEC7-3B26-4BFB-9A11-FE197C7A4756}");
inline constexpr CLSID CLSID_ToneSource = MakeGuid("{E02851A6-5B5C-4D10-94B0-E6875AACF145}");
inline constexpr CLSID CLSID_NullRenderer = MakeGuid("{C1F400A4-3F08-11D3-9F0B-006008039E37}");
inline constexpr CLSID CLSID_DSoundRender = MakeGuid("{79376820-07D0-11CF-A24D-0020AFD79767}");

inline constexpr IID IID_IRendererStats = MakeGuid("{449EB3FB-7A10-4638-A0FB-97BDD863272C}");
inline constexpr IID IID_IErrorText = MakeGuid("{6F0B7A52-2D3E-4C61-9A8E-1B5D3C7F9E20}");
inline constexpr IID IID_IToneSourceConfig = MakeGuid("{C81F75C6-F7A7-459A-AE6B-C78C0610F5D6}");

// The graph name under which the audio renderer is known.
inline constexpr const wchar_t* kDefaultAudioRendererName = L"Default DirectSound Device";

class IRendererStats : public IUnknown {
  public:
    // Samples rendered since the filter last left Stopped.
    virtual HRESULT GetFramesRendered(LONG* frames) = 0;
    // The type the input pin is using now (it may have changed during streaming).
    virtual HRESULT GetCurrentType(AM_MEDIA_TYPE* type) = 0;
};

// The reason of a filter's last failure, for the user (the file sources answer it after a
// failed Load or a stream error).
class IErrorText : public IUnknown {
  public:
    // The text in task memory (the caller frees it); empty when nothing failed.
    virtual HRESULT GetErrorText(LPWSTR* text) = 0;
};

class IToneSourceConfig : public IUnknown {
  public:
    // Before connecting: samples per second (8000..192000), channels (1 or 2), tone frequency in
    // Hz (1..20000) and length in milliseconds (1..3600000). E_INVALIDARG outside, VFW_E_ALREADY_
    // CONNECTED once connected. The default is 48000 Hz, 2 channels, 440 Hz, 1000 ms.
    virtual HRESULT SetFormat(DWORD samplesPerSec, WORD channels, DWORD frequency,
                              DWORD milliseconds) = 0;
};

}  // namespace platform
