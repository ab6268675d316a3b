// The null renderer: takes any type and discards the samples (counting them).
#include <new>

#include "platform/media/filters/filter_classes.h"
#include "platform/media/filters/sink_renderer.h"

namespace platform {

namespace {

class CNullRenderer : public CSinkRenderer {
  public:
    CNullRenderer(IUnknown* outer, HRESULT* phr)
        : CSinkRenderer(CLSID_NullRenderer, "Null Renderer", outer, phr, false) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
};

}  // namespace

CUnknown* CreateNullRendererInstance(IUnknown* outer, HRESULT* phr) {
    auto* r = new (std::nothrow) CNullRenderer(outer, phr);
    if (!r) *phr = E_OUTOFMEMORY;
    return r;
}

}  // namespace platform
