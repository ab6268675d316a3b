/*
 * Searches the filter graph upstream of a pin by recursion: FilterOf goes from a pin to its
 * filter, ForEachInputPin goes through that filter's input pins, and the pin connected to each is
 * searched the same way until one branch gives an answer. The aspect search does not climb; it
 * reads the input type and then the types one upstream pin offers. Pins and filters met on the way
 * are held by ComPtr, so early returns release them.
 */
#include "filter/core/graph_walk.h"

#include <cwchar>

#include "filter/core/video_info.h"
#include "platform/com/com_api.h"

namespace lumetrix {

using namespace platform;

namespace {

// The filter of a pin, with a reference; null when the pin does not tell.
ComPtr<IBaseFilter> FilterOf(IPin* pin) {
    PIN_INFO info{};
    if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) return {};
    // QueryPinInfo has already added a reference to pFilter, so it is adopted and not counted
    // again.
    return ComPtr<IBaseFilter>::adopt(info.pFilter);
}

// Calls `visit` with each input pin of `filter` (borrowed for the call) until it returns true.
template <class Visit>
bool ForEachInputPin(IBaseFilter* filter, Visit visit) {
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.put()))) return false;
    for (;;) {
        ComPtr<IPin> pin;
        ULONG fetched = 0;
        if (pins->Next(1, pin.put(), &fetched) != S_OK || fetched != 1) return false;
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT &&
            visit(pin.get()))
            return true;
    }
}

float FactorOf(const AM_MEDIA_TYPE& type) {
    VideoInfo2View view(type);
    std::optional<float> f =
        PictureAspectFactor(view.header().biWidth, view.header().biHeight,
                            view.info.dwPictAspectRatioX, view.info.dwPictAspectRatioY);
    return f ? *f : 0.0f;
}

}  // namespace

bool IsInstanceUpstream(IPin* pin, const wchar_t* prefix) {
    ComPtr<IBaseFilter> filter = FilterOf(pin);
    if (!filter) return false;
    FILTER_INFO info{};
    if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
        // QueryFilterInfo returns the graph with a reference, which would keep the graph alive if
        // it were not released here.
        if (info.pGraph) info.pGraph->Release();
        if (std::wcsncmp(info.achName, prefix, std::wcslen(prefix)) == 0) return true;
    }
    return ForEachInputPin(filter.get(), [&](IPin* input) {
        ComPtr<IPin> connected;
        if (input->ConnectedTo(connected.put()) != S_OK) return false;
        return IsInstanceUpstream(connected.get(), prefix);
    });
}

std::string FindSourceFileName(IPin* pin) {
    ComPtr<IBaseFilter> filter = FilterOf(pin);
    if (!filter) return {};
    std::string result;
    bool hasInput = false;
    ForEachInputPin(filter.get(), [&](IPin* input) {
        hasInput = true;
        ComPtr<IPin> connected;
        if (input->ConnectedTo(connected.put()) == S_OK)
            result = FindSourceFileName(connected.get());
        return !result.empty();
    });
    // Only a filter without input pins is asked for its file: one with an unconnected input counts
    // as having an input and gives an empty name.
    if (!hasInput && result.empty()) {
        ComPtr<IFileSourceFilter> source;
        if (SUCCEEDED(filter->QueryInterface(IID_IFileSourceFilter, source.putVoid()))) {
            LPOLESTR name = nullptr;
            if (SUCCEEDED(source->GetCurFile(&name, nullptr)) && name != nullptr) {
                result = WideToAnsi(name);
                CoTaskMemFree(name);
            }
        }
    }
    return result;
}

float FindAspectFactor(bool overlay, int32_t aspectComp, const AM_MEDIA_TYPE& input,
                       IPin* upstream) {
    if (!overlay || aspectComp > 0) return 0;
    // A VideoInfo2 input type settles the answer, even when its factor is 0; the upstream types
    // are then not searched.
    if (input.formattype == FORMAT_VideoInfo2) return FactorOf(input);
    ComPtr<IEnumMediaTypes> types;
    if (upstream == nullptr || FAILED(upstream->EnumMediaTypes(types.put())) || !types) return 0;
    float factor = 0;
    // A matching type whose factor comes out as 0 does not end the search; the next one is tried
    // until the list runs out.
    while (factor == 0) {
        AM_MEDIA_TYPE* type = nullptr;
        ULONG fetched = 0;
        if (types->Next(1, &type, &fetched) != S_OK || fetched != 1 || type == nullptr) break;
        if (type->formattype == FORMAT_VideoInfo2 && type->subtype == MEDIASUBTYPE_YUY2)
            factor = FactorOf(*type);
        DeleteMediaType(type);
    }
    return factor;
}

}  // namespace lumetrix
