/*
 * Writes and removes the registry keys that let COM find a module's classes, and enters its
 * filters in the filter mapper. AMovieDllRegisterServer2 gathers the module's templates and path
 * and hands them to AMovieRegisterTemplates, which goes through the class keys and then the
 * filters, or through both in the opposite order when unregistering. The work stops at the first
 * failure and nothing already done is rolled back, but a repeated call is possible because
 * existing entries are replaced and missing ones tolerated.
 */
#include "platform/media/graph/registration.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/com/com_api.h"
#include "platform/module.h"
#include "platform/path_map.h"
#include "platform/registry.h"

namespace platform {

namespace {

// A null name sets the key's default value. The size counts the terminating NUL, as REG_SZ data
// requires, so a four-character value is stored as 5 bytes.
LONG setString(HKEY key, const char* name, const std::string& value) {
    return RegSetValueExA(key, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD(value.size() + 1));
}

HRESULT registerClassKeys(const CFactoryTemplate& t, const std::string& modulePath) {
    std::string keyName = "CLSID\\" + GuidToString(*t.m_ClsID);
    HKEY key = nullptr;
    LONG r = RegCreateKeyExA(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr);
    if (r != ERROR_SUCCESS) return HRESULT_FROM_WIN32(r);
    r = setString(key, nullptr, WideToAnsi(t.m_Name ? t.m_Name : L""));
    // Closed before the result is looked at, so a failed write does not leak the handle; key is
    // then reused for the subkey.
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) return HRESULT_FROM_WIN32(r);
    keyName += "\\InprocServer32";
    r = RegCreateKeyExA(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr);
    if (r != ERROR_SUCCESS) return HRESULT_FROM_WIN32(r);
    r = setString(key, nullptr, modulePath);
    if (r == ERROR_SUCCESS) r = setString(key, "ThreadingModel", "Both");
    RegCloseKey(key);
    return HRESULT_FROM_WIN32(r);
}

HRESULT unregisterClassKeys(const CFactoryTemplate& t) {
    std::string keyName = "CLSID\\" + GuidToString(*t.m_ClsID);
    // The subkey goes first because RegDeleteKeyA refuses a key that still has subkeys.
    LONG r = RegDeleteKeyA(HKEY_CLASSES_ROOT, (keyName + "\\InprocServer32").c_str());
    if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(r);
    r = RegDeleteKeyA(HKEY_CLASSES_ROOT, keyName.c_str());
    if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(r);
    return S_OK;
}

HRESULT registerFilters(const CFactoryTemplate* templates, int count, BOOL doRegister) {
    ComPtr<IFilterMapper2> mapper;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFilterMapper2, mapper.putVoid());
    if (FAILED(hr)) return hr;
    for (int i = 0; i < count; ++i) {
        // A template without setup data is a COM class that is no filter for the mapper; its class
        // keys are still handled by the caller.
        if (!templates[i].m_pAMovieSetup_Filter) continue;
        hr = AMovieSetupRegisterFilter2(templates[i].m_pAMovieSetup_Filter, mapper.get(),
                                        doRegister);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace

HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* filter, IFilterMapper2* mapper,
                                   BOOL doRegister) {
    if (!filter || !filter->clsID || !mapper) return E_POINTER;
    // Whatever was registered before goes first, so a changed record never mixes with an old one.
    HRESULT hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *filter->clsID);
    // When registering, the result of the removal above is replaced by that of RegisterFilter, so
    // a filter that was not there before is no obstacle. When unregistering, the removal's result
    // is the one judged below.
    if (doRegister) {
        REGFILTER2 record{1, filter->dwMerit, filter->nPins, filter->lpPin};
        hr = mapper->RegisterFilter(*filter->clsID, filter->strName, nullptr,
                                    &CLSID_LegacyAmFilterCategory, nullptr, &record);
    }
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) hr = S_OK;
    return hr;
}

HRESULT AMovieRegisterTemplates(const CFactoryTemplate* templates, int count, BOOL doRegister,
                                const std::string& modulePath) {
    if (count > 0 && !templates) return E_POINTER;
    if (doRegister) {
        if (modulePath.empty()) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
        for (int i = 0; i < count; ++i) {
            if (!templates[i].m_ClsID) continue;
            HRESULT hr = registerClassKeys(templates[i], modulePath);
            if (FAILED(hr)) return hr;
        }
        return registerFilters(templates, count, TRUE);
    }
    // The mapper entries go while the class keys still exist, then the keys in reverse: with three
    // templates the order is 2, 1, 0.
    HRESULT hr = registerFilters(templates, count, FALSE);
    if (FAILED(hr)) return hr;
    for (int i = count - 1; i >= 0; --i) {
        if (!templates[i].m_ClsID) continue;
        hr = unregisterClassKeys(templates[i]);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT AMovieDllRegisterServer2(BOOL doRegister) {
    int count = 0;
    const CFactoryTemplate* templates = ModuleTemplates(&count);
    // The path is looked up for registering alone, since removal works from the class IDs.
    std::string path = doRegister ? ModulePathOf(ModuleTemplatesAddress()) : std::string();
    return AMovieRegisterTemplates(templates, count, doRegister, path);
}

}  // namespace platform
