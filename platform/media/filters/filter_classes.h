// Create functions of the filters of this folder (internal to the filters library).
#pragma once

#include "platform/com/unknown.h"

namespace platform {

CUnknown* CreateY4mSourceInstance(IUnknown* outer, HRESULT* phr);
CUnknown* CreatePngWriterInstance(IUnknown* outer, HRESULT* phr);
CUnknown* CreateY4mWriterInstance(IUnknown* outer, HRESULT* phr);
CUnknown* CreateNullRendererInstance(IUnknown* outer, HRESULT* phr);
CUnknown* CreateToneSourceInstance(IUnknown* outer, HRESULT* phr);
CUnknown* CreateAudioRendererInstance(IUnknown* outer, HRESULT* phr);
CUnknown* CreateMediaFileSourceInstance(IUnknown* outer, HRESULT* phr);
CUnknown* CreateVideoWindowInstance(IUnknown* outer, HRESULT* phr);
CUnknown* CreateSdlAudioRendererInstance(IUnknown* outer, HRESULT* phr);

}  // namespace platform
