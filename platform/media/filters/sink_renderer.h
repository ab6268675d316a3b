// The common part of the built-in renderers: IRendererStats, IErrorText (the reason of the last
// failure: a file that cannot be made when streaming starts, a sample that cannot be rendered),
// and IFileSinkFilter for those that write to a file or folder. Internal to the media library.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/com/com_api.h"
#include "platform/media/base/builtin_filters.h"
#include "platform/media/base/renderer.h"

namespace platform {

class CSinkRenderer : public CBaseRenderer,
                      public IRendererStats,
                      public IFileSinkFilter,
                      public IErrorText {
  public:
    CSinkRenderer(REFCLSID clsid, const char* name, IUnknown* outer, HRESULT* phr, bool fileSink)
        : CBaseRenderer(clsid, name, outer, phr), m_fileSink(fileSink) {}

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IRendererStats)
            return GetInterface(static_cast<IRendererStats*>(this), object);
        if (iid == IID_IErrorText) return GetInterface(static_cast<IErrorText*>(this), object);
        if (iid == IID_IFileSinkFilter && m_fileSink)
            return GetInterface(static_cast<IFileSinkFilter*>(this), object);
        return CBaseRenderer::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT GetFramesRendered(LONG* frames) override {
        if (!frames) return E_POINTER;
        *frames = LONG(FramesRendered());
        return S_OK;
    }
    HRESULT GetCurrentType(AM_MEDIA_TYPE* type) override {
        if (!type) return E_POINTER;
        CAutoLock lock(&m_RendererLock);
        if (!m_pInputPin || !m_pInputPin->IsConnected()) {
            *type = AM_MEDIA_TYPE{};
            return VFW_E_NOT_CONNECTED;
        }
        return CopyMediaType(type, &m_pInputPin->CurrentMediaType());
    }

    // A type given here restricts what the input takes to types matching it (its null parts
    // match anything), checked before the renderer's own CheckMediaType.
    HRESULT SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override {
        if (!fileName) return E_POINTER;
        CAutoLock lock(&m_InterfaceLock);
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        m_fileName = fileName;
        m_restrict.InitMediaType();
        m_restricted = type != nullptr;
        if (type) m_restrict = *type;
        return S_OK;
    }
    // Whether `type` passes the restriction given with SetFileName.
    bool Allowed(const CMediaType* type) const {
        if (!m_restricted) return true;
        CMediaType pattern = m_restrict;
        return type->MatchesPartial(&pattern);
    }
    HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override {
        if (!fileName) return E_POINTER;
        CAutoLock lock(&m_InterfaceLock);
        *fileName = nullptr;
        if (m_fileName.empty()) return E_FAIL;
        *fileName = CoTaskMemWideString(m_fileName);
        if (type) *type = AM_MEDIA_TYPE{};
        return *fileName ? S_OK : E_OUTOFMEMORY;
    }

    // End of stream for a renderer that writes `file` (null: nothing open): what is still
    // buffered reaches the file before the end is reported, and a file that cannot take it (a
    // full disk) fails the stream instead of completing it.
    HRESULT FlushThenEndOfStream(std::FILE* file) {
        {
            CAutoLock renderLock(&m_RendererLock);
            if (file && std::fflush(file) != 0) {
                SetError(AnsiToWide(FileName()) + L": cannot write the file");
                AbortStream(E_FAIL);
            }
        }
        return CBaseRenderer::EndOfStream();
    }

    std::wstring ErrorText() override {
        std::lock_guard<std::mutex> guard(m_errorLock);
        return m_error;
    }
    HRESULT GetErrorText(LPWSTR* text) override {
        if (!text) return E_POINTER;
        *text = CoTaskMemWideString(ErrorText());
        return *text ? S_OK : E_OUTOFMEMORY;
    }

  protected:
    void SetError(const std::wstring& text) {
        std::lock_guard<std::mutex> guard(m_errorLock);
        m_error = text;
    }
    std::string FileName() const { return WideToAnsi(m_fileName); }

    bool m_fileSink;
    std::wstring m_fileName;  // set while stopped, read while streaming
    bool m_restricted = false;
    CMediaType m_restrict;
    std::mutex m_errorLock;
    std::wstring m_error;
};

// The YUV to RGB conversion of the frame writers (BT.601 studio range in 16.16 fixed point,
// U and V centred on 128, rounding added), the same arithmetic the video filter uses.
inline uint8_t ClampByte(int v) {
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}
inline void YuvToRgb(int y, int u, int v, uint8_t& r, uint8_t& g, uint8_t& b) {
    int yy = (y - 16) * 76309;
    b = ClampByte((yy + 132252 * u - 16895488) >> 16);
    g = ClampByte((yy - 25625 * u - 53281 * v + 10132736) >> 16);
    r = ClampByte((yy + 104595 * v - 13355392) >> 16);
}

}  // namespace platform
