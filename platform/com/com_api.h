// Object creation by class identifier, task memory and the wide-text helpers of the object
// layer.
//
// CoCreateInstance looks for the class
//   1. among the built-in classes (the filter graph, the filter mapper and the sources and
//      renderers of the media layer, registered by that layer; others may register their own);
//   2. then in the registry: HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 names a module (its
//      default value, a Windows path); the module is loaded with platform::LoadLibrary, its
//      DllGetClassObject asked for the class factory, and the factory for the object.
// A loaded module stays loaded until CoFreeUnusedLibraries finds that its DllCanUnloadNow says
// S_OK. Everything here is safe to call from several threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/com/unknown.h"

namespace platform {

// Class contexts. Only in-process servers exist here; the value is checked for holding
// CLSCTX_INPROC_SERVER (or CLSCTX_ALL) and otherwise ignored.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_INPROC = 0x3;
constexpr DWORD CLSCTX_ALL = 0x17;

// Harmless: there is no apartment model to set up. S_OK.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();

// Results: S_OK; E_POINTER (null out pointer); CLASS_E_NOAGGREGATION; REGDB_E_CLASSNOTREG when
// neither a built-in class nor a registry entry exists; CO_E_DLLNOTFOUND when the module cannot
// be loaded; CO_E_ERRORINDLL when it has no DllGetClassObject; else what the factory says.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
// The class factory of a class, through the same lookup.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid, void** object);

// The create function of a built-in class: a new object with no references yet (its
// NonDelegatingQueryInterface then hands out the first one), or null with *phr set.
using LPFNNewCOMObject = CUnknown* (*)(IUnknown* outer, HRESULT* phr);

// Makes a class known to CoCreateInstance without the registry. A later call for the same
// CLSID replaces the earlier one.
void CoRegisterBuiltinClass(REFCLSID clsid, LPFNNewCOMObject create);

// Unloads the modules loaded by CoCreateInstance whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// Task memory: malloc and free, so that any module may free what another allocated.
void* CoTaskMemAlloc(size_t size);
void* CoTaskMemRealloc(void* block, size_t size);
void CoTaskMemFree(void* block);

// Wide texts (names of filters, pins and files) to and from the ANSI code page (cp1252).
// A character that cp1252 lacks becomes '?'.
std::string WideToAnsi(std::wstring_view text);
std::wstring AnsiToWide(std::string_view text);
// A NUL-terminated copy in task memory (freed with CoTaskMemFree); null when out of memory.
wchar_t* CoTaskMemWideString(std::wstring_view text);

}  // namespace platform
