// The property frame of objects (OleCreatePropertyFrame): a sheet with the pages of the given
// class ids, each created through CoCreateInstance, connected to the objects and shown with OK,
// Cancel and Apply. OK and Apply save every page that reports changes; Cancel saves nothing.
#pragma once

#include "platform/com/unknown.h"

namespace platform::ui {

// The caption is "<caption> Properties". S_OK once the frame was shown and closed (whichever
// button closed it); E_POINTER for missing arrays; E_FAIL without a display; the failure of
// creating a page otherwise (no frame is shown then). A page that fails to connect to the
// objects is shown all the same.
HRESULT OleCreatePropertyFrame(void* owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount,
                               IUnknown** objects, ULONG pageCount, const CLSID* pages,
                               DWORD locale, DWORD reserved, void* reserved2);

}  // namespace platform::ui
