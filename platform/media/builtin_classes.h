// Create functions of the built-in classes (internal to the media library).
#pragma once

#include "platform/com/unknown.h"

namespace platform {

CUnknown* CreateFilterMapperInstance(IUnknown* outer, HRESULT* phr);
CUnknown* CreateY4mSourceInstance(IUnknown* outer, HRESULT* phr);
CUnknown* CreatePngWriterInstance(IUnknown* outer, HRESULT* phr);
CUnknown* CreateY4mWriterInstance(IUnknown* outer, HRESULT* phr);
CUnknown* CreateNullRendererInstance(IUnknown* outer, HRESULT* phr);
CUnknown* CreateToneSourceInstance(IUnknown* outer, HRESULT* phr);
CUnknown* CreateAudioRendererInstance(IUnknown* outer, HRESULT* phr);

}  // namespace platform
