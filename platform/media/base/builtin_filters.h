// The sources and renderers of the platform, created by CLSID (CoCreateInstance) like any filter.
// Their classes live in platform/media/filters (toolkit_media_filters), which makes them known to
// CoCreateInstance when a program links it; the graph and other filters name them only by CLSID.
//
//   CLSID_Y4mSource    "YUV4MPEG2 Source": IFileSourceFilter; reads 8-bit 4:2:0, 4:2:2 and 4:4:4
//                      planar YUV4MPEG2 and delivers YUY2 frames (16 bits, AvgTimePerFrame from
//                      the frame rate), frame n at n × AvgTimePerFrame; an odd width is padded
//                      to even by repeating the last column. Its types: a VIDEOINFOHEADER2 with
//                      the picture aspect (from the clip's pixel aspect), then a VIDEOINFOHEADER,
//                      each bottom-up (biHeight > 0) then top-down. It follows a type that the
//                      downstream allocator attaches to a buffer. Its output pin seeks
//                      (IMediaSeeking, media time): a start position while stopped, a stop
//                      position at any time, in whole frames.
//                      A truncated or malformed file ends the stream with EC_ERRORABORTEX and a
//                      message naming the file and the fault.
//   CLSID_MediaFileSource "File Source": IFileSourceFilter, IErrorText, ISourceStats; any file the
//                      system's demuxers read (RenderFile takes it for every file that is not
//                      .y4m). The first video stream, decoded and converted to YUY2 at its size
//                      (an odd width padded by one column) on the pin "Video", the same type list
//                      as the YUV4MPEG2 source with the stream's sample aspect; the first audio
//                      stream as 16-bit PCM at its rate and channel count on the pin "Audio".
//                      Sample times from the stream's time stamps, counted from the start
//                      position. Both pins seek (IMediaSeeking, 100 ns units): a stop position
//                      at any time; a start position while stopped, or while paused or running,
//                      when the stream is flushed and starts again there. The first frame is the
//                      one that holds the start position.
//                      A file it cannot open, or one without a video stream, fails Load with a
//                      message (IErrorText); a damaged packet is skipped and counted; a file cut
//                      short plays what it holds and ends.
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
//   CLSID_VideoWindow  "Video Window": a resizable window (SDL) showing YUY2, RGB32 and RGB565
//                      (VIDEOINFOHEADER or VIDEOINFOHEADER2, either row order; the picture aspect
//                      of a VIDEOINFOHEADER2 sizes the window). Each sample is shown at its start
//                      time on the graph's clock; one whose stop time has passed is dropped and
//                      counted. It asks upstream for rows padded to a multiple of 32 pixels by
//                      attaching that type to a buffer of its allocator, when the upstream pin
//                      accepts it, and then shows the picture's own width of each row. Closing
//                      the window sends EC_USERABORT. IVideoWindowControl.
//   CLSID_SdlAudioRender the audio renderer that plays through the sound device (SDL), for the
//                      graph "Default DirectSound Device" like CLSID_DSoundRender: 16-bit PCM,
//                      any rate and 1..8 channels. It offers the graph its clock (IReferenceClock):
//                      the stream time of the sound the device has taken, which follows the
//                      sample times (so sound announced at a raised rate moves the clock faster
//                      by the same factor), and the system time while no sound plays. A type
//                      with another rate brought by a sample reopens the device at that rate.
//                      Without a sound device it discards the sound and its clock is the system
//                      time.
// CLSID_DSoundRender stays the headless one (WAV file or nothing, no clock): tests and scripted
// runs use it; lumetrix-play uses CLSID_SdlAudioRender.
// Every renderer answers IRendererStats.
#pragma once

#include <string>

#include "platform/media/base/interfaces.h"

namespace platform {

inline constexpr CLSID CLSID_Y4mSource = MakeGuid("{CEB64992-C33C-451A-8E1E-6BB394E23490}");
inline constexpr CLSID CLSID_MediaFileSource = MakeGuid("{4B2E9A61-7C3D-4F58-9E1A-2D6C8B5F0A93}");
inline constexpr CLSID CLSID_VideoWindow = MakeGuid("{2F7C4E18-93A6-4B1D-8C05-E6A9D3B7F142}");
inline constexpr CLSID CLSID_SdlAudioRender = MakeGuid("{A61D3F94-0E2B-4C78-B5A9-3C8E71F40D26}");
inline constexpr CLSID CLSID_PngWriter = MakeGuid("{56DF50F2-D4FD-4CD6-A35F-929903E1737C}");
inline constexpr CLSID CLSID_Y4mWriter = MakeGuid("{D494FEC7-3B26-4BFB-9A11-FE197C7A4756}");
inline constexpr CLSID CLSID_ToneSource = MakeGuid("{E02851A6-5B5C-4D10-94B0-E6875AACF145}");
inline constexpr CLSID CLSID_NullRenderer = MakeGuid("{C1F400A4-3F08-11D3-9F0B-006008039E37}");
inline constexpr CLSID CLSID_DSoundRender = MakeGuid("{79376820-07D0-11CF-A24D-0020AFD79767}");

inline constexpr IID IID_IRendererStats = MakeGuid("{449EB3FB-7A10-4638-A0FB-97BDD863272C}");
inline constexpr IID IID_IErrorText = MakeGuid("{6F0B7A52-2D3E-4C61-9A8E-1B5D3C7F9E20}");
inline constexpr IID IID_ISourceStats = MakeGuid("{8D3A6C1E-5B27-4E90-A4F3-71C2E9D05B68}");
inline constexpr IID IID_IVideoWindowControl = MakeGuid("{5E0B9C27-4A83-4F16-9D7E-B2C6058A31F4}");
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
// failed Load or a stream error, the renderers after a failed start or render).
class IErrorText : public IUnknown {
  public:
    // The text in task memory (the caller frees it); empty when nothing failed.
    virtual HRESULT GetErrorText(LPWSTR* text) = 0;
};

// What a decoding source passed over.
class ISourceStats : public IUnknown {
  public:
    // Packets or frames the decoders refused since the filter last left Stopped (counted when
    // a streaming thread ends).
    virtual HRESULT GetDamagedPackets(LONG* count) = 0;
};

// Keys pressed in the video window, as virtual-key codes.
inline constexpr LONG kKeySpace = 0x20;
inline constexpr LONG kKeyEscape = 0x1B;
inline constexpr LONG kKeyLeft = 0x25;
inline constexpr LONG kKeyRight = 0x27;  // letters and digits: their upper-case ASCII code

class IVideoWindowControl : public IUnknown {
  public:
    // Full screen (on the window's display) or back to the window.
    virtual HRESULT SetFullScreen(BOOL fullScreen) = 0;
    virtual HRESULT GetFullScreen(BOOL* fullScreen) = 0;
    // The oldest key pressed in the window that was not fetched yet: S_OK, or S_FALSE (and 0)
    // when there is none.
    virtual HRESULT GetKey(LONG* key) = 0;
    // Since the filter last left Stopped: frames shown and frames dropped for being late.
    virtual HRESULT GetFrameCounts(LONG* shown, LONG* dropped) = 0;
    // S_OK once the window was closed by the user.
    virtual HRESULT IsClosed() = 0;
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
