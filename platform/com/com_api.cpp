#include "platform/com/com_api.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/codepage.h"
#include "platform/com/factory.h"
#include "platform/module.h"
#include "platform/registry.h"

namespace platform {

HRESULT CoInitialize(void*) {
    return S_OK;
}
HRESULT CoInitializeEx(void*, DWORD) {
    return S_OK;
}
void CoUninitialize() {}

namespace {

struct Builtins {
    std::mutex lock;
    std::map<CLSID, std::unique_ptr<CFactoryTemplate>> classes;
};
Builtins& builtins() {
    // Destroyed with the program, or with a module that carries this layer when it is unloaded
    // (a leaked table would be unreachable then).
    static Builtins b;
    return b;
}

struct LoadedModule {
    HMODULE handle;
    DllCanUnloadNowFn canUnload;
    // Calls into the module under way without the table's lock (its DllGetClassObject): until
    // that call has made the class object, the module has no object alive and would say it may
    // be unloaded. CoFreeUnusedLibraries leaves a module alone while this is above 0.
    int callsUnderWay = 0;
};
struct Modules {
    std::mutex lock;
    std::map<std::string, LoadedModule> byPath;  // key: the path folded to lower case
};
Modules& modules() {
    static Modules m;
    return m;
}

// The InprocServer32 path of a class, or empty.
std::string inprocServerPath(REFCLSID clsid) {
    std::string keyName = "CLSID\\" + GuidToString(clsid) + "\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    DWORD type = 0, size = 0;
    std::string path;
    // The first query only asks for the size in bytes; the second fetches the text into a buffer
    // of that size. A missing, empty or non-text value leaves the path empty, which the caller
    // treats as an unregistered class.
    if (RegQueryValueExA(key, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
        std::string buffer(size, '\0');
        if (RegQueryValueExA(key, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
            ERROR_SUCCESS) {
            buffer.resize(std::min<size_t>(size, buffer.size()));
            path = buffer.c_str();  // up to the stored NUL
        }
    }
    RegCloseKey(key);
    return path;
}

HRESULT moduleClassObject(const std::string& path, REFCLSID clsid, REFIID iid, void** object) {
    Modules& m = modules();
    const std::string folded = FoldCase(path);
    DllGetClassObjectFn getClassObject = nullptr;
    {
        std::lock_guard<std::mutex> guard(m.lock);
        auto it = m.byPath.find(folded);
        if (it == m.byPath.end()) {
            HMODULE handle = LoadLibrary(path);
            if (!handle) return CO_E_DLLNOTFOUND;
            auto canUnload =
                reinterpret_cast<DllCanUnloadNowFn>(GetProcAddress(handle, "DllCanUnloadNow"));
            it = m.byPath.emplace(folded, LoadedModule{handle, canUnload}).first;
        }
        getClassObject = reinterpret_cast<DllGetClassObjectFn>(
            GetProcAddress(it->second.handle, "DllGetClassObject"));
        if (!getClassObject) return CO_E_ERRORINDLL;
        ++it->second.callsUnderWay;
    }
    // Made without the lock, so that a class object that asks for others (CoCreateInstance in
    // its module) can; the count keeps the module loaded meanwhile.
    HRESULT hr = getClassObject(clsid, iid, object);
    std::lock_guard<std::mutex> guard(m.lock);
    --m.byPath.at(folded).callsUnderWay;  // never erased while above 0
    return hr;
}

}  // namespace

void CoRegisterBuiltinClass(REFCLSID clsid, LPFNNewCOMObject create) {
    Builtins& b = builtins();
    std::lock_guard<std::mutex> guard(b.lock);
    // An existing template is overwritten in place, not replaced by a new one: factories handed
    // out earlier hold its address, and they use the new create function from then on.
    auto& slot = b.classes[clsid];
    if (!slot) slot = std::make_unique<CFactoryTemplate>();
    // The CLSID pointer must outlive the factory: the map key is stable.
    auto it = b.classes.find(clsid);
    *slot = CFactoryTemplate{L"", &it->first, create, nullptr, nullptr};
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Either in-process bit is enough: CLSCTX_ALL (0x17) passes, a context of 0x4 alone does not.
    if ((context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) == 0) return REGDB_E_CLASSNOTREG;
    {
        Builtins& b = builtins();
        std::lock_guard<std::mutex> guard(b.lock);
        auto it = b.classes.find(clsid);
        if (it != b.classes.end()) {
            auto* factory = new (std::nothrow) CClassFactory(it->second.get());
            if (!factory) return E_OUTOFMEMORY;
            // The factory starts with no references. This one carries it through the query, which
            // adds the caller's own; after a failed query the Release below deletes the factory.
            factory->AddRef();
            HRESULT hr = factory->QueryInterface(iid, object);
            factory->Release();
            return hr;
        }
    }
    // Reached only after the built-in lock is released, so a module may register built-in classes
    // while it loads.
    std::string path = inprocServerPath(clsid);
    if (path.empty()) return REGDB_E_CLASSNOTREG;
    return moduleClassObject(path, clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // An aggregated object must first be asked for IUnknown, since the outer object needs its
    // inner, non-delegating one. Checking here refuses the call before any module is loaded.
    if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, iid, object);
    // The factory is needed only for the creation, so it is released whether or not that
    // succeeded.
    factory->Release();
    return hr;
}

void CoFreeUnusedLibraries() {
    Modules& m = modules();
    std::lock_guard<std::mutex> guard(m.lock);
    for (auto it = m.byPath.begin(); it != m.byPath.end();) {
        if (it->second.callsUnderWay == 0 && it->second.canUnload &&
            it->second.canUnload() == S_OK) {
            FreeLibrary(it->second.handle);
            it = m.byPath.erase(it);
        } else {
            ++it;
        }
    }
}

void* CoTaskMemAlloc(size_t size) {
    // malloc(0) may return null, which callers would take for lack of memory; one byte avoids
    // that.
    return std::malloc(size ? size : 1);
}
void* CoTaskMemRealloc(void* block, size_t size) {
    // A size of 0 shrinks the block to one byte instead of possibly freeing it. On failure the
    // result is null and the old block is still the caller's.
    return std::realloc(block, size ? size : 1);
}
void CoTaskMemFree(void* block) {
    std::free(block);
}

// cp1252 bytes 0x80..0x9F; the five undefined ones map to the C1 control of the same value.
static const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string WideToAnsi(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        uint32_t c = uint32_t(w);
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.push_back(char(c));
            continue;
        }
        char mapped = '?';
        // Searches the table backwards from character to byte: U+2026 is entry 5 and becomes 0x85.
        // A character found nowhere keeps the '?', so the result has one byte for each wide
        // character.
        for (int i = 0; i < 32; ++i)
            if (kCp1252High[i] == c) mapped = char(0x80 + i);
        out.push_back(mapped);
    }
    return out;
}

std::wstring AnsiToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (char ch : text) {
        uint8_t b = uint8_t(ch);
        out.push_back(b >= 0x80 && b < 0xA0 ? wchar_t(kCp1252High[b - 0x80]) : wchar_t(b));
    }
    return out;
}

wchar_t* CoTaskMemWideString(std::wstring_view text) {
    // The extra element holds the terminator, so an empty text still gives a valid, empty string.
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
    copy[text.size()] = 0;
    return copy;
}

}  // namespace platform
