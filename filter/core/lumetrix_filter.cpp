/*
 * Connects the filter between a decoder and a renderer: agrees media types and buffers on both
 * pins, finds the subtitles for the video and answers the property pages. An input connection
 * drives most of it: subtitles are looked up first, the load mode then decides whether the filter
 * stays, and the frame time is taken from the agreed type. Output types are computed from the same
 * settings, aspectFactor and subtitle count that Transform later uses to lay out each frame.
 * Configuration calls take the lock that Transform holds, so settings and subtitles do not change
 * in the middle of a picture.
 */
#include "filter/core/lumetrix_filter.h"

#include <cstring>
#include <new>

#include "filter/config/lumetrix_ids.h"
#include "filter/core/geometry_inputs.h"
#include "filter/core/graph_walk.h"
#include "filter/core/video_info.h"
#include "filter/subtitles/discovery.h"
#include "platform/com/com_api.h"

namespace lumetrix {

using namespace platform;

namespace {

// `text` into a buffer of `size` bytes, cut to fit, always NUL-terminated.
void CopyText(char* dest, size_t size, const char* text) {
    size_t n = std::strlen(text);
    // With size 8 and a text of 10 characters n becomes 7, and the NUL lands in dest[7]. `size`
    // must be at least 1, since size - 1 would wrap at 0.
    if (n + 1 > size) n = size - 1;
    std::memcpy(dest, text, n);
    dest[n] = 0;
}

}  // namespace

// ---- TypeChangeAllocator ----

TypeChangeAllocator::TypeChangeAllocator(HRESULT* phr) : CMemAllocator(nullptr, nullptr, phr) {}

// Hands the decoder the top-down type on one buffer: the flag is cleared as soon as a sample
// carries it, so later samples come without a type. A failed call leaves the flag set for the next
// one.
HRESULT TypeChangeAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                       REFERENCE_TIME* stop, DWORD flags) {
    HRESULT hr = CMemAllocator::GetBuffer(sample, start, stop, flags);
    if (SUCCEEDED(hr) && pendingFlag) {
        (*sample)->SetMediaType(&pendingType);
        pendingFlag = 0;
    }
    return hr;
}

// ---- LumetrixInputPin ----

LumetrixInputPin::LumetrixInputPin(LumetrixFilter* filter, HRESULT* phr)
    : CTransformInputPin("Lumetrix input", filter, phr, L"XForm In") {}

LumetrixInputPin::~LumetrixInputPin() = default;

HRESULT LumetrixInputPin::CheckConnect(IPin* pin) {
    // Refuses a second instance further down the same chain before any type is discussed.
    if (IsInstanceUpstream(pin, FilterName)) return E_FAIL;
    return CTransformInputPin::CheckConnect(pin);
}

HRESULT LumetrixInputPin::CompleteConnect(IPin* receivePin) {
    // The base class calls the filter's CompleteConnect for the input direction, so a refusal by
    // ShouldLoad arrives here as a failure.
    const HRESULT result = CTransformInputPin::CompleteConnect(receivePin);
    if (FAILED(result)) return result;
    // Works on a copy: the connection type keeps its row order until Transform sees the first
    // sample.
    CMediaType topDown(m_mt);
    if (FAILED(MakeTopDown(topDown))) return E_FAIL;
    ComPtr<IMemAllocator> allocator;
    if (FAILED(GetAllocator(allocator.put()))) return E_FAIL;
    // A type on a buffer is an order, not a question: the upstream pin is asked first, and one
    // that cannot send top-down pictures is left with the rows it sends (it would go on sending
    // them bottom-up under the top-down type, and every picture would come out upside down).
    const bool accepted = receivePin != nullptr && receivePin->QueryAccept(&topDown) == S_OK;
    // The allocator is ours unless the upstream pin told us of one of its own earlier.
    auto* ours = dynamic_cast<TypeChangeAllocator*>(allocator.get());
    if (ours != nullptr) {
        ours->pendingType = topDown;
        // Written in both cases, so that a flag left over from an earlier connection that
        // delivered no sample does not survive.
        ours->pendingFlag = accepted ? 1 : 0;
    }
    allocator.reset();
    // Read by Transform at its next sample, which then turns the pin's type top-down and clears
    // the flag.
    expectTopDown = accepted ? 1 : 0;
    CBasePin* output = m_pTransformFilter->GetPin(1);
    // The offered output types depend on the input's size and aspect, so an output that is already
    // connected has to be negotiated again.
    if (output != nullptr && output->IsConnected() && m_pFilter->GetFilterGraph() != nullptr)
        m_pFilter->GetFilterGraph()->Reconnect(output);
    return result;
}

HRESULT LumetrixInputPin::QueryId(LPWSTR* id) {
    if (id == nullptr) return E_POINTER;
    *id = CoTaskMemWideString(L"In");
    return *id ? S_OK : E_OUTOFMEMORY;
}

HRESULT LumetrixInputPin::GetAllocator(IMemAllocator** allocator) {
    if (allocator == nullptr) return E_POINTER;
    CAutoLock guard(m_pLock);
    // Made on first request and kept for later ones, so CompleteConnect and the upstream pin get
    // the same object and the pending type reaches the decoder's buffers.
    if (m_pAllocator == nullptr) {
        HRESULT hr = S_OK;
        auto* made = new (std::nothrow) TypeChangeAllocator(&hr);
        if (made == nullptr) return E_OUTOFMEMORY;
        if (FAILED(hr)) {
            // Nobody holds a reference yet, so it is deleted directly rather than released.
            delete made;
            return hr;
        }
        m_pAllocator = made;
        // This reference belongs to the pin; the one added below belongs to the caller.
        m_pAllocator->AddRef();
    }
    *allocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

HRESULT LumetrixInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    const HRESULT hr = CTransformInputPin::NotifyAllocator(allocator, readOnly);
    // Buffers of a foreign allocator do not carry the pending type, so the decoder is not told to
    // switch and Transform must not assume top-down rows.
    if (SUCCEEDED(hr) && dynamic_cast<TypeChangeAllocator*>(allocator) == nullptr)
        expectTopDown = 0;
    return hr;
}

// ---- LumetrixFilter: object, interfaces ----

CUnknown* LumetrixFilter::CreateInstance(IUnknown* outer, HRESULT* phr) {
    *phr = S_OK;
    auto* filter = new (std::nothrow) LumetrixFilter(nullptr, outer, phr);
    // The constructor can also store a failure while the object exists, so the caller has to look
    // at *phr as well as at the pointer.
    if (filter == nullptr) *phr = E_OUTOFMEMORY;
    return filter;
}

LumetrixFilter::LumetrixFilter(const char* name, IUnknown* outer, HRESULT* phr)
    : CTransformFilter(name, outer, CLSID_Lumetrix) {
    // Comes before ConfigureFont, which reads the loaded settings.
    Load(settings);
    BuildColorTables(colorTables);
    clock = new (std::nothrow) RateClock(GetOwner(), phr);
    if (clock == nullptr) {
        if (phr) *phr = E_OUTOFMEMORY;
    } else {
        // AddRef would be passed on to the owner, and the filter would then hold a reference to
        // itself and not be destroyed. The destructor gives this one back the same way.
        clock->NonDelegatingAddRef();
    }
    ConfigureFont();
}

LumetrixFilter::~LumetrixFilter() {
    if (clock) clock->NonDelegatingRelease();
}

HRESULT LumetrixFilter::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_ILumetrixConfig)
        return GetInterface(static_cast<ILumetrixConfig*>(this), object);
    if (iid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
    if (iid == IID_IReferenceClock) {
        // The graph may choose this clock only while frame-rate conversion is on.
        if (settings.FPSConv == 0 || clock == nullptr) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // The delegating version would lead back to this method through the owner and recurse
        // without end.
        return clock->NonDelegatingQueryInterface(iid, object);
    }
    return CTransformFilter::NonDelegatingQueryInterface(iid, object);
}

HRESULT LumetrixFilter::GetPages(CAUUID* pages) {
    if (pages == nullptr) return E_POINTER;
    pages->cElems = 0;
    // The caller frees the array with CoTaskMemFree; cElems stays 0 until the memory is there.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(3 * sizeof(GUID)));
    if (pages->pElems == nullptr) return E_OUTOFMEMORY;
    pages->cElems = 3;
    pages->pElems[0] = CLSID_LumetrixPicturePage;
    pages->pElems[1] = CLSID_LumetrixSubtitlePage;
    pages->pElems[2] = CLSID_LumetrixAboutPage;
    return S_OK;
}

GeometryInputs LumetrixFilter::Geometry() const {
    // Built anew on each call, so the offered type and the frame layout agree as long as settings,
    // aspectFactor and entry count stay the same between them.
    return GeometryFrom(settings, aspectFactor, subtitles.entries.count());
}

void LumetrixFilter::ConfigureFont() {
    subtitles.SetFont(settings.SubFace, CharsetCode(settings), SubtitleFontSize(settings),
                      settings.SubWeight, SubtitleAlignment(settings.SubXPos),
                      settings.SubTransparent);
}

void LumetrixFilter::ConvertFrameBasedSubtitles(int64_t frameTime) {
    // Times are in units of 100 ns: 400000 gives 25 frames per second. With 0 or less nothing is
    // converted, and Transform tries again with the length of a sample.
    if (frameTime > 0) subtitles.FramesToMilliseconds(10000000.0f / static_cast<float>(frameTime));
}

// ---- ILumetrixConfig ----

HRESULT LumetrixFilter::SetConfig(const FilterSettings* s) {
    if (s == nullptr) return E_POINTER;
    CAutoLock guard(&lock);
    // Takes over just the flip and subtitle settings. Others, such as Overlay, shaped the types
    // already agreed on the pins and stay as loaded.
    settings.Flip = s->Flip;
    CopyText(settings.SubLang, sizeof settings.SubLang, s->SubLang);
    settings.SubSize = s->SubSize;
    settings.SubWeight = s->SubWeight;
    CopyText(settings.SubFace, sizeof settings.SubFace, s->SubFace);
    CopyText(settings.SubCharset, sizeof settings.SubCharset, s->SubCharset);
    settings.SubTransparent = s->SubTransparent;
    settings.SubXPos = s->SubXPos;
    settings.SubYPos = s->SubYPos;
    // The store was given its font values earlier, so changed ones reach it through this call.
    ConfigureFont();
    return S_OK;
}

HRESULT LumetrixFilter::GetSubtitleInfo(char* fileName, char* formatName, char* languages,
                                        int32_t* selected) {
    // The buffer sizes are not passed in: each must hold the matching Subtitle...Size constant in
    // bytes.
    if (fileName == nullptr || formatName == nullptr || languages == nullptr || selected == nullptr)
        return E_POINTER;
    CAutoLock guard(&lock);
    SubtitleInfo info;
    subtitles.GetInfo(info);
    CopyText(fileName, SubtitleFileNameSize, info.fileName.c_str());
    CopyText(formatName, SubtitleFormatNameSize, info.formatName.c_str());
    // Each language with its NUL, as long as it fits whole with the closing NUL after it.
    size_t at = 0;
    for (int i = 0; i < info.languages.count(); ++i) {
        const char* name = info.languages.element(i)->c_str();
        const size_t n = std::strlen(name) + 1;
        // "English" and "French" take 8 and 7 bytes, so the closing NUL goes to index 15; an empty
        // list is a single NUL. Stopping at the first name that does not fit keeps positions in
        // the list equal to the store's language indexes.
        if (at + n + 1 > static_cast<size_t>(SubtitleLanguagesSize)) break;
        std::memcpy(languages + at, name, n);
        at += n;
    }
    languages[at] = 0;
    *selected = info.selectedLanguage;
    return S_OK;
}

HRESULT LumetrixFilter::LoadSubtitle(const char* file, const char* language) {
    CAutoLock guard(&lock);
    subtitles.preferredLanguage.assign(language && *language ? language : settings.SubLang);
    // A copy: loading clears the store, and with it the name of the loaded file.
    const ByteString path(file && *file ? file : subtitles.fileName.c_str());
    if (subtitles.LoadFile(path.c_str()) != 0) return E_FAIL;
    // The new entries may be counted in frames, even when the previous file's were already
    // converted.
    ConvertFrameBasedSubtitles(avgTimePerFrame);
    return S_OK;
}

HRESULT LumetrixFilter::GetFrameTime(int32_t* frameTime) {
    if (frameTime == nullptr) return E_POINTER;
    CAutoLock guard(&lock);
    *frameTime = avgTimePerFrame;
    return S_OK;
}

// ---- pins and media types ----

CBasePin* LumetrixFilter::GetPin(int n) {
    // Both pins are made on the first call, with m_pInput as the mark that this has happened. If
    // the output cannot be made the input is deleted too, so a later call starts over.
    if (m_pInput == nullptr) {
        HRESULT hr = S_OK;
        m_pInput = new (std::nothrow) LumetrixInputPin(this, &hr);
        if (m_pInput == nullptr) return nullptr;
        m_pOutput =
            new (std::nothrow) CTransformOutputPin("Lumetrix output", this, &hr, L"XForm Out");
        if (m_pOutput == nullptr) {
            delete m_pInput;
            m_pInput = nullptr;
            return nullptr;
        }
    }
    return n == 0   ? static_cast<CBasePin*>(m_pInput)
           : n == 1 ? static_cast<CBasePin*>(m_pOutput)
                    : nullptr;
}

HRESULT LumetrixFilter::CheckInputType(const CMediaType* type) {
    if (type == nullptr) return E_POINTER;
    VideoInfo2View view(*type);
    if (type->formattype == FORMAT_VideoInfo2) {
        // Without overlay the output is a plain VIDEOINFO, which has no field for a picture
        // aspect. For 4:3, 768x576 passes (768 x 3 = 576 x 4 = 2304), while 720x576 is refused
        // (2160 against 2304).
        if (!settings.Overlay) {
            // Square pixels only: |width x arY| == |height x arX| (32-bit products).
            const int32_t a = static_cast<int32_t>(static_cast<uint32_t>(view.header().biWidth) *
                                                   view.info.dwPictAspectRatioY);
            const int32_t b = static_cast<int32_t>(static_cast<uint32_t>(view.header().biHeight) *
                                                   view.info.dwPictAspectRatioX);
            // Absolute values let a top-down type with its negative height pass; widening to 64
            // bits first gives even INT32_MIN a valid one.
            if (std::llabs(int64_t{a}) != std::llabs(int64_t{b})) return VFW_E_TYPE_NOT_ACCEPTED;
        }
    } else if (type->formattype != FORMAT_VideoInfo) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (type->subtype != MEDIASUBTYPE_YUY2) return VFW_E_TYPE_NOT_ACCEPTED;
    if (view.header().biBitCount != 16) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT LumetrixFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
    HRESULT hr = CheckInputType(in);
    if (FAILED(hr)) return hr;
    if (out == nullptr) return E_POINTER;
    // Must match the format type GetMediaType produces, or the filter would reject its own offer.
    const GUID& wanted = settings.Overlay ? FORMAT_VideoInfo2 : FORMAT_VideoInfo;
    if (out->formattype != wanted) return E_INVALIDARG;
    if (in->cbFormat < SIZE_VIDEOHEADER || out->cbFormat < SIZE_VIDEOHEADER) return E_INVALIDARG;
    // These are the subtypes Transform can write; with another one it reports a mismatch and
    // leaves the picture uncomposed.
    if (out->subtype == MEDIASUBTYPE_YUY2 || out->subtype == MEDIASUBTYPE_RGB32 ||
        out->subtype == MEDIASUBTYPE_RGB565)
        return S_OK;
    return E_FAIL;
}

HRESULT LumetrixFilter::GetMediaType(int position, CMediaType* type) {
    if (m_pInput == nullptr || !m_pInput->IsConnected()) return E_UNEXPECTED;
    if (position < 0) return E_INVALIDARG;
    if (type == nullptr) return E_POINTER;
    const CMediaType& input = m_pInput->CurrentMediaType();
    // Stored in the filter, not just used here: Geometry reads it below, and again for each frame
    // in Transform.
    aspectFactor = FindAspectFactor(settings.Overlay != 0, settings.AspectComp, input,
                                    m_pInput->GetConnected());
    const GeometryInputs g = Geometry();
    const VideoInfo2View view(input);
    const int32_t w = view.header().biWidth;
    // Drops the sign of a top-down height; INT32_MIN, whose magnitude 2147483648 does not fit,
    // becomes INT32_MAX.
    const int32_t h = static_cast<int32_t>(std::llabs(int64_t{view.header().biHeight}) > INT32_MAX
                                               ? INT32_MAX
                                               : std::llabs(int64_t{view.header().biHeight}));
    const int32_t visible = VisibleWidth(g, w, h);
    const int32_t outHeight = OutputHeight(g, visible, h);
    // The border is added on both sides: a visible width of 720 with a border of 16 gives 752.
    const int32_t outWidth = visible + 2 * OverscanBorder(g, visible);

    // With overlay YUY2 at position 0 is the single offer; otherwise RGB32 and RGB565 follow it.
    if (position > 2 || (position > 0 && settings.Overlay)) return VFW_S_NO_MORE_ITEMS;
    // RGB565 needs room for its three colour masks behind the header.
    const ULONG length = position == 2 ? SIZE_VIDEOHEADER + SIZE_MASKS : SIZE_VIDEOHEADER;
    type->InitMediaType();
    BYTE* block = type->AllocFormatBuffer(length);
    if (block == nullptr) return E_OUTOFMEMORY;
    VIDEOINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = outWidth;
    info.bmiHeader.biHeight = outHeight;
    info.bmiHeader.biPlanes = 1;
    switch (position) {
        case 0:
            info.bmiHeader.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
            info.bmiHeader.biBitCount = 16;
            break;
        case 1:
            info.bmiHeader.biCompression = BI_RGB;
            info.bmiHeader.biBitCount = 32;
            break;
        default:
            info.bmiHeader.biCompression = BI_BITFIELDS;
            info.bmiHeader.biBitCount = 16;
            info.dwBitMasks[0] = 0xF800;
            info.dwBitMasks[1] = 0x07E0;
            info.dwBitMasks[2] = 0x001F;
            break;
    }
    // Needs the bit count set above: 720x576 at 16 bits gives 829440 bytes.
    info.bmiHeader.biSizeImage = GetBitmapSize(&info.bmiHeader);
    info.AvgTimePerFrame = view.info.AvgTimePerFrame;
    std::memcpy(block, &info, length);

    type->SetType(&MEDIATYPE_Video);
    type->SetFormatType(&FORMAT_VideoInfo);
    type->SetTemporalCompression(FALSE);
    // Derived from compression, bit count and masks, so the subtype cannot disagree with the
    // header.
    const GUID subtype = GetBitmapSubtype(&info.bmiHeader);
    type->SetSubtype(&subtype);
    // DecideBufferSize later requests this many bytes for the output buffer.
    type->SetSampleSize(info.bmiHeader.biSizeImage);

    if (settings.Overlay) {
        HRESULT hr = ConvertVideoInfoToVideoInfo2(type);
        if (FAILED(hr)) return hr;
        VIDEOINFOHEADER2 v2;
        std::memcpy(&v2, type->pbFormat, sizeof v2);
        // The conversion sets the aspect to the picture's width and height in pixels; replacing
        // the vertical part tells the renderer how tall to show it without changing the pixel
        // rows.
        v2.dwPictAspectRatioY =
            static_cast<DWORD>(DisplayHeight(g, static_cast<int32_t>(v2.dwPictAspectRatioY)));
        std::memcpy(type->pbFormat, &v2, sizeof v2);
    }
    return S_OK;
}

HRESULT LumetrixFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (m_pInput == nullptr || !m_pInput->IsConnected()) return E_UNEXPECTED;
    request->cBuffers = 1;
    request->cbBuffer = static_cast<LONG>(m_pOutput->CurrentMediaType().GetSampleSize());
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may grant more than was asked, but a smaller buffer could not hold the picture.
    if (actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer) return E_FAIL;
    return S_OK;
}

// Mode 2 loads when there is work to do, which includes subtitles found, so they must be looked up
// before this call. An unknown mode declines.
bool LumetrixFilter::ShouldLoad() {
    switch (settings.LoadMode) {
        case 0:
            return true;
        case 1:
            return false;
        case 2: {
            if (settings.bOverscan || settings.bFill || settings.bFillH || settings.Overlay ||
                settings.FPSConv || settings.Flip != 0 || subtitles.entries.count() >= 1)
                return true;
            const VideoInfo2View view(m_pInput->CurrentMediaType());
            // A width of 720 leaves 16 and loads the filter; 704 leaves 0 and does not.
            return view.header().biWidth % 32 != 0;
        }
        default:
            return false;
    }
}

HRESULT LumetrixFilter::CompleteConnect(PIN_DIRECTION direction, IPin* receivePin) {
    if (direction == PINDIR_INPUT) {
        // Done ahead of the base class and ShouldLoad, because the number of entries found counts
        // in mode 2 and in the output geometry.
        sourcePath = FindSourceFileName(receivePin);
        LoadSubtitlesForVideo(subtitles, sourcePath.c_str(), settings.HomeDir, settings.SubSource,
                              settings.SubLang);
    }
    HRESULT hr = CTransformFilter::CompleteConnect(direction, receivePin);
    if (FAILED(hr)) return hr;
    if (direction == PINDIR_OUTPUT) return S_OK;
    // Failing here refuses the connection, so the graph is built without this filter.
    if (!ShouldLoad()) return E_FAIL;
    const VideoInfo2View view(m_pInput->CurrentMediaType());
    avgTimePerFrame = static_cast<int32_t>(static_cast<uint32_t>(view.info.AvgTimePerFrame));
    // Has to wait until now: the frame rate comes from the connected type, while the subtitles
    // were loaded before it was known.
    ConvertFrameBasedSubtitles(avgTimePerFrame);
    ShouldConvert();
    InsertAudioFilter();
    return S_OK;
}

HRESULT LumetrixFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    // Sample times count from the segment's start, so Transform adds this to find the subtitle:
    // after a seek to 60 s (600000000), a sample at 400000 is looked up at 60040 ms.
    segmentStart = start;
    return CTransformFilter::NewSegment(start, stop, rate);
}

HRESULT LumetrixFilter::SetSyncSource(IReferenceClock* newClock) {
    // A null clock means the graph is taking its clock away, and goes straight to the base class.
    if (newClock != nullptr) {
        ShouldConvert();
        InsertAudioFilter();
    }
    return CTransformFilter::SetSyncSource(newClock);
}

}  // namespace lumetrix
