/*
 * Looks up the graph's filter by name, asks it for its property page ids and shows them in one
 * frame, turning a failed step into a text for the caller.
 */
#include "tools/lumetrix-play/properties.h"

#include <cstdio>

#include "platform/com/com_api.h"
#include "platform/media/base/interfaces.h"
#include "platform/ui/property_frame.h"

using namespace platform;

std::string ShowFilterProperties(IFilterGraph* graph) {
    ComPtr<IBaseFilter> filter;
    if (FAILED(graph->FindFilterByName(L"Lumetrix", filter.put())))
        return "the graph holds no Lumetrix filter";
    ComPtr<ISpecifyPropertyPages> specify;
    if (FAILED(filter.As(IID_ISpecifyPropertyPages, specify)))
        return "the filter names no property pages";
    CAUUID pages{};
    if (FAILED(specify->GetPages(&pages))) return "the filter names no property pages";
    IUnknown* object = filter.get();
    HRESULT hr = ui::OleCreatePropertyFrame(nullptr, 0, 0, L"Lumetrix", 1, &object, pages.cElems,
                                            pages.pElems, 0, 0, nullptr);
    // GetPages leaves the id array to the caller, who must release it with CoTaskMemFree; doing so
    // before hr is tested covers both outcomes.
    CoTaskMemFree(pages.pElems);
    if (FAILED(hr)) {
        char text[64];
        std::snprintf(text, sizeof text, "cannot show the property pages (0x%08X)", unsigned(hr));
        return text;
    }
    return {};
}
