// LumetrixFilter: the transform filter between a video decoder's YUY2 output and the renderer.
// It takes packed YUY2 (16 bits per pixel) and offers YUY2, RGB32 and RGB565 of the size the
// picture geometry computes; each frame is laid out, converted and given its subtitle by
// Transform. Its input pin asks the decoder for top-down frames through an allocator that
// attaches the request to the first buffer.
#pragma once

#include <cstdint>
#include <string>

#include "filter/config/filter_settings.h"
#include "filter/config/lumetrix_config.h"
#include "filter/core/rate_conversion.h"
#include "filter/picture/geometry.h"
#include "filter/subtitles/color_tables.h"
#include "filter/subtitles/subtitle_store.h"
#include "platform/media/base/allocator.h"
#include "platform/media/base/transform_filter.h"

namespace lumetrix {

// A memory allocator that attaches one pending media type to the next buffer it hands out.
class TypeChangeAllocator : public platform::CMemAllocator {
  public:
    TypeChangeAllocator(platform::HRESULT* phr);
    // The base GetBuffer; on success the pending type, when there is one, goes onto the sample
    // and is pending no more.
    platform::HRESULT GetBuffer(platform::IMediaSample** sample, platform::REFERENCE_TIME* start,
                                platform::REFERENCE_TIME* stop, platform::DWORD flags) override;

    platform::CMediaType pendingType;
    platform::BOOL pendingFlag = 0;
};

class LumetrixFilter;

class LumetrixInputPin : public platform::CTransformInputPin {
  public:
    LumetrixInputPin(LumetrixFilter* filter, platform::HRESULT* phr);
    ~LumetrixInputPin() override;

    // E_FAIL when another Lumetrix instance is upstream, so that two never sit in one chain.
    platform::HRESULT CheckConnect(platform::IPin* pin) override;
    // After the base: asks the decoder for top-down frames when it accepts them (a top-down
    // copy of the connection type pends on the allocator), and reconnects the output when it
    // is connected.
    platform::HRESULT CompleteConnect(platform::IPin* receivePin) override;
    platform::HRESULT QueryId(platform::LPWSTR* id) override;  // "In"
    // A TypeChangeAllocator, made on first request.
    platform::HRESULT GetAllocator(platform::IMemAllocator** allocator) override;
    // After the base: an upstream pin that settles on an allocator other than ours never sees
    // the top-down request, so the input is no longer expected top-down.
    platform::HRESULT NotifyAllocator(platform::IMemAllocator* allocator,
                                      platform::BOOL readOnly) override;

    // Transform treats the input as top-down from the first frame on, unless a sample brings
    // its own type first. Set when the upstream pin accepts the top-down request and it is
    // attached to our allocator, cleared when the upstream pin uses an allocator of its own.
    platform::BOOL expectTopDown = 0;
};

class LumetrixFilter : public platform::CTransformFilter,
                       public platform::ISpecifyPropertyPages,
                       public ILumetrixConfig {
  public:
    // Create function of the factory template.
    static platform::CUnknown* CreateInstance(platform::IUnknown* outer, platform::HRESULT* phr);

    LumetrixFilter(const char* name, platform::IUnknown* outer, platform::HRESULT* phr);
    ~LumetrixFilter() override;

    DECLARE_IUNKNOWN
    // ILumetrixConfig and ISpecifyPropertyPages; IReferenceClock (the RateClock) only while
    // FPSConv is on; the rest from the base.
    platform::HRESULT NonDelegatingQueryInterface(platform::REFIID iid, void** object) override;

    // ISpecifyPropertyPages: Picture, Subtitles, About.
    platform::HRESULT GetPages(platform::CAUUID* pages) override;

    // ILumetrixConfig
    platform::HRESULT SetConfig(const FilterSettings* settings) override;
    platform::HRESULT GetSubtitleInfo(char* fileName, char* formatName, char* languages,
                                      int32_t* selected) override;
    platform::HRESULT LoadSubtitle(const char* file, const char* language) override;
    platform::HRESULT GetFrameTime(int32_t* frameTime) override;

    // CTransformFilter
    platform::CBasePin* GetPin(int n) override;
    platform::HRESULT CheckInputType(const platform::CMediaType* type) override;
    platform::HRESULT CheckTransform(const platform::CMediaType* in,
                                     const platform::CMediaType* out) override;
    platform::HRESULT GetMediaType(int position, platform::CMediaType* type) override;
    platform::HRESULT DecideBufferSize(platform::IMemAllocator* allocator,
                                       platform::ALLOCATOR_PROPERTIES* request) override;
    platform::HRESULT CompleteConnect(platform::PIN_DIRECTION direction,
                                      platform::IPin* receivePin) override;
    platform::HRESULT NewSegment(platform::REFERENCE_TIME start, platform::REFERENCE_TIME stop,
                                 double rate) override;
    platform::HRESULT Transform(platform::IMediaSample* in, platform::IMediaSample* out) override;
    // IMediaFilter: with a clock, the frame-rate decision and the audio filter first.
    platform::HRESULT SetSyncSource(platform::IReferenceClock* clock) override;

    // Load mode: whether the filter stays in the graph once its input connected.
    bool ShouldLoad();
    // FPSConv on and the frame duration inside the window: the clock's rate becomes it.
    bool ShouldConvert();
    // Puts "Lumetrix Audio" before the audio renderer when converting; true when inserted.
    // One already in place takes the clock's rate (0 when not converting).
    bool InsertAudioFilter();
    // Clears the once-per-run mismatch report.
    platform::HRESULT StartStreaming() override;

    // State, for the module's own tests and tools.
    const FilterSettings& Settings() const { return settings; }
    const std::string& SourcePath() const { return sourcePath; }
    int32_t AvgTimePerFrame() const { return avgTimePerFrame; }
    float AspectFactor() const { return aspectFactor; }
    RateClock* Clock() const { return clock; }
    SubtitleStore& Subtitles() { return subtitles; }

  private:
    friend class LumetrixInputPin;
    GeometryInputs Geometry() const;
    void ConfigureFont();
    void ConvertFrameBasedSubtitles(int64_t frameTime);
    // Sends EC_LUMETRIX_OUTPUT_MISMATCH for the output type, the first time in a run.
    void ReportOutputMismatch(const platform::BITMAPINFOHEADER& output);

    std::string sourcePath;
    FilterSettings settings;
    SubtitleStore subtitles;
    int64_t segmentStart = 0;
    float aspectFactor = 0;
    ColorTables colorTables;
    RateClock* clock = nullptr;  // one non-delegating reference
    int32_t avgTimePerFrame = 0;
    bool mismatchReported = false;  // in this run (streaming thread; cleared before it starts)
    platform::CCritSec lock;        // Transform against the ILumetrixConfig methods
};

}  // namespace lumetrix
