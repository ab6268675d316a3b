/*
 * Covers the path from a filter module's registration to its use in a graph. The module's own
 * exported functions write class keys and mapper records into the test machine's registry; the
 * tests read these back, query the mapper, create filters by CLSID and finally let a graph pick
 * filters by merit while rendering a clip. Loading the module registers nothing, so a test that
 * needs the entries calls registerServer first. The registry and the drive belong to the test's
 * machine root, while the loaded module is shared by the whole process.
 */
#include <gtest/gtest.h>

#include "platform/com/com_api.h"
#include "platform/com/factory.h"
#include "platform/file_system.h"
#include "platform/media/base/builtin_filters.h"
#include "platform/media/filters/png_file.h"
#include "platform/media/graph/filter_graph.h"
#include "platform/media/graph/registration.h"
#include "platform/module.h"
#include "platform/path_map.h"
#include "platform/registry.h"
#include "tests/platform/media/test_filters.h"
#include "tests/platform/media/test_transform_ids.h"
#include "tests/platform/media/y4m_clip.h"
#include "tests/support/machine_root.h"

using namespace platform;
using namespace mediatest;

namespace {

std::string ReadDefault(const std::string& keyName, const char* value = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<none>";
    char buffer[512] = {};
    DWORD size = sizeof buffer, type = 0;
    LONG r = RegQueryValueExA(key, value, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? std::string(buffer) : "<none>";
}

class Registration : public testsupport::MachineTest {
  protected:
    // Looks up the exported functions but does not call them, so each test starts with an empty
    // registration.
    void SetUp() override {
        ASSERT_TRUE(ToWindowsPath(TEST_TRANSFORM_MODULE, modulePath));
        module = LoadLibrary(modulePath);
        ASSERT_NE(module, nullptr) << LastModuleError();
        registerServer =
            reinterpret_cast<DllRegisterServerFn>(GetProcAddress(module, "DllRegisterServer"));
        unregisterServer =
            reinterpret_cast<DllRegisterServerFn>(GetProcAddress(module, "DllUnregisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_NE(unregisterServer, nullptr);
    }
    // The module stays loaded: unloading a sanitizer-built module makes LeakSanitizer report
    // the runtime's own per-module allocations. Each test's LoadLibrary only counts up.
    std::string modulePath;
    HMODULE module = nullptr;
    DllRegisterServerFn registerServer = nullptr;
    DllRegisterServerFn unregisterServer = nullptr;
};

TEST_F(Registration, RegisterWritesClassKeysAndMapperEntriesAndUnregisterRemovesThem) {
    ASSERT_EQ(registerServer(), S_OK);
    ASSERT_EQ(registerServer(), S_OK);  // again: the earlier entries are replaced
    std::string key = "CLSID\\" + GuidToString(CLSID_TestTransformHigh);
    EXPECT_EQ(ReadDefault(key), "Test Transform High");
    // The recorded path must be the very one the module was loaded by, since creating a filter
    // later loads the module from this value.
    EXPECT_EQ(ReadDefault(key + "\\InprocServer32"), modulePath);
    EXPECT_EQ(ReadDefault(key + "\\InprocServer32", "ThreadingModel"), "Both");
    RegisteredFilter high;
    ASSERT_TRUE(ReadFilterRegistration(CLSID_TestTransformHigh, high));
    EXPECT_EQ(high.name, L"Test Transform High");
    EXPECT_EQ(high.merit, kHighMerit);
    ASSERT_EQ(high.pins.size(), 2u);
    EXPECT_EQ(high.pins[0].name, L"Input");
    EXPECT_FALSE(high.pins[0].isOutput());
    EXPECT_EQ(high.pins[0].connectsToPin, L"Output");
    ASSERT_EQ(high.pins[0].types.size(), 1u);
    // Each type is a pair of major type and subtype, so second is the subtype.
    EXPECT_EQ(high.pins[0].types[0].second, MEDIASUBTYPE_YUY2);
    EXPECT_TRUE(high.pins[1].isOutput());

    // The mapper lists them by merit for a YUY2 input, and not for audio.
    ComPtr<IFilterMapper2> mapper;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IFilterMapper2, mapper.putVoid()),
              S_OK);
    std::vector<RegisteredFilter> found;
    GUID yuy2[2] = {MEDIATYPE_Video, MEDIASUBTYPE_YUY2};
    // The merit floor sits one above MERIT_DO_NOT_USE, so filters marked that way are left out.
    // The single input type is given as two GUIDs in a row, major type then subtype.
    mapper->EnumMatchingFilters(&found, MERIT_DO_NOT_USE + 1, TRUE, 1, yuy2, FALSE, FALSE, 0,
                                nullptr);
    ASSERT_EQ(found.size(), 2u);
    // The order is part of the check: the graph tries candidates in turn, so the higher merit has
    // to come first.
    EXPECT_EQ(found[0].clsid, CLSID_TestTransformHigh);
    EXPECT_EQ(found[1].clsid, CLSID_TestTransformLow);
    GUID pcm[2] = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
    // With the floor at 0 merit excludes nothing, so the empty result comes from the type. The
    // vector still held two filters, so the call must also replace its former contents.
    mapper->EnumMatchingFilters(&found, 0, TRUE, 1, pcm, FALSE, FALSE, 0, nullptr);
    EXPECT_TRUE(found.empty());

    // Created by CLSID from the registered module.
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(CoCreateInstance(CLSID_TestTransformLow, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBaseFilter, filter.putVoid()),
              S_OK);
    CLSID clsid;
    filter->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_TestTransformLow);
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(GetProcAddress(module, "DllCanUnloadNow"));
    // The filter was created from the same module file, so its lifetime shows in this module's
    // object count: S_FALSE while it exists, S_OK once reset drops the last reference.
    EXPECT_EQ(canUnload(), S_FALSE);
    filter.reset();
    EXPECT_EQ(canUnload(), S_OK);
    auto getClassObject =
        reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
    void* object = nullptr;
    // The module answers for its own classes only; a CLSID that is valid elsewhere in the system
    // is still refused here.
    EXPECT_EQ(getClassObject(CLSID_FilterGraph, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);

    ASSERT_EQ(unregisterServer(), S_OK);
    EXPECT_EQ(ReadDefault(key), "<none>");
    EXPECT_FALSE(ReadFilterRegistration(CLSID_TestTransformHigh, high));
    EXPECT_EQ(unregisterServer(), S_OK);  // nothing left to remove is no failure
    // The module is still loaded, yet creation fails, because the class is looked up in the
    // registry and not among loaded modules.
    EXPECT_EQ(CoCreateInstance(CLSID_TestTransformLow, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBaseFilter, filter.putVoid()),
              REGDB_E_CLASSNOTREG);
}

TEST_F(Registration, AModuleInTheSystemDirectoryIsRecordedByItsWindowsPath) {
    // The copy is a separate file and so a separate module with its own path. Its exports are
    // looked up again below because the fixture's registerServer would record the first module's
    // path.
    testsupport::WriteHostFile(machine.driveC() + "/WINDOWS/SYSTEM32/TestTransform.ax",
                               testsupport::ReadHostFile(TEST_TRANSFORM_MODULE));
    HMODULE copy = LoadLibrary("C:\\WINDOWS\\SYSTEM32\\TestTransform.ax");
    ASSERT_NE(copy, nullptr) << LastModuleError();
    auto reg = reinterpret_cast<DllRegisterServerFn>(GetProcAddress(copy, "DllRegisterServer"));
    ASSERT_EQ(reg(), S_OK);
    EXPECT_EQ(ReadDefault("CLSID\\" + GuidToString(CLSID_TestTransformLow) + "\\InprocServer32"),
              "C:\\WINDOWS\\SYSTEM32\\TestTransform.ax");
    auto unreg = reinterpret_cast<DllRegisterServerFn>(GetProcAddress(copy, "DllUnregisterServer"));
    EXPECT_EQ(unreg(), S_OK);
}

TEST_F(Registration, CorruptMapperRecordIsIgnored) {
    ASSERT_EQ(registerServer(), S_OK);
    // The mapper keeps its record under the category's Instance key, apart from the class's own
    // CLSID key. Overwriting FilterData therefore damages one filter's record and leaves its other
    // entries alone.
    std::string key = "CLSID\\" + GuidToString(CLSID_LegacyAmFilterCategory) + "\\Instance\\" +
                      GuidToString(CLSID_TestTransformHigh);
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    const BYTE junk[] = {2, 0, 0, 0, 0, 0, 0x90, 0, 0xFF, 0xFF, 0xFF, 0x7F};  // claims 2^31 pins
    RegSetValueExA(k, "FilterData", REG_BINARY, junk, sizeof junk);
    RegCloseKey(k);
    RegisteredFilter f;
    // The record is rejected as a whole, before its pin count can drive a loop or an allocation,
    // and the other filter's record still reads normally.
    EXPECT_FALSE(ReadFilterRegistration(CLSID_TestTransformHigh, f));
    EXPECT_TRUE(ReadFilterRegistration(CLSID_TestTransformLow, f));
    ASSERT_EQ(unregisterServer(), S_OK);  // still removable
}

// Inherits the loaded module but does not register it, so a test can also render with no transform
// available.
class RenderByMerit : public Registration {
  protected:
    // Renders a clip of the given width to PNG frames through whatever the graph picks; returns
    // the names of the graph's filters.
    std::vector<std::wstring> Play(int width, int frames) {
        ComPtr<IGraphBuilder> graph;
        EXPECT_EQ(CreateFilterGraph(graph.put()), S_OK);
        testsupport::WriteHostFile(machine.driveC() + "/clip.y4m", MakeY4m(width, 4, frames));
        ComPtr<IBaseFilter> writer;
        CoCreateInstance(CLSID_PngWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                         writer.putVoid());
        // The writer goes in before Render, which can then reach it as the end of the chain
        // without any registered renderer.
        graph->AddFilter(writer.get(), L"PNG Frame Writer");
        CreateDirectory("C:\\frames");
        ComPtr<IFileSinkFilter> sink;
        writer.As(IID_IFileSinkFilter, sink);
        // The name given is a folder, created just above; the writer puts numbered pictures into
        // it.
        sink->SetFileName(L"C:\\frames", nullptr);
        ComPtr<IBaseFilter> source;
        EXPECT_EQ(graph->AddSourceFilter(L"C:\\clip.y4m", L"Source", source.put()), S_OK);
        // The graph decides here what goes between source and writer, so the outcome depends on
        // what is registered at this moment.
        EXPECT_EQ(graph->Render(PinOf(source.get(), PINDIR_OUTPUT).get()), S_OK);
        ComPtr<IMediaControl> control;
        graph.As(IID_IMediaControl, control);
        ComPtr<IMediaEvent> events;
        graph.As(IID_IMediaEvent, events);
        EXPECT_EQ(control->Run(), S_OK);
        long code = 0;
        events->WaitForCompletion(-1, &code);
        EXPECT_EQ(code, EC_COMPLETE);
        control->Stop();
        std::vector<std::wstring> names;
        ComPtr<IEnumFilters> e;
        graph->EnumFilters(e.put());
        IBaseFilter* f = nullptr;
        // One filter is asked for at a time, so the count may be null. Both the filter and the
        // graph pointer in its info are counted references and are released in the loop.
        while (e->Next(1, &f, nullptr) == S_OK) {
            FILTER_INFO info{};
            f->QueryFilterInfo(&info);
            if (info.pGraph) info.pGraph->Release();
            names.emplace_back(info.achName);
            f->Release();
        }
        return names;
    }
};

TEST_F(RenderByMerit, TheRegisteredTransformGoesBetweenSourceAndRendererWithTheFrameTimes) {
    ASSERT_EQ(registerServer(), S_OK);
    std::vector<std::wstring> names = Play(32, 3);
    // The transform comes last because Render added it, after Play had put in the writer and the
    // source.
    EXPECT_EQ(names,
              (std::vector<std::wstring>{L"PNG Frame Writer", L"Source", L"Test Transform High"}));
    for (int f = 0; f < 3; ++f) {
        PngPicture picture;
        std::string error;
        char path[64];
        std::snprintf(path, sizeof path, "C:\\frames\\frame%06d.png", f);
        ASSERT_TRUE(ReadPngFile(path, picture, error)) << error;
        EXPECT_EQ(picture.width, 32u);
        ASSERT_EQ(picture.texts.size(), 2u);
        // The two texts are the start and stop times in units of 100 ns. Frame 1 must read 400000
        // and 800000, which shows that the times passed through the transform to the writer
        // unchanged.
        EXPECT_EQ(picture.texts[0].second, std::to_string(f * 400000));
        EXPECT_EQ(picture.texts[1].second, std::to_string((f + 1) * 400000));
    }
    unregisterServer();
}

TEST_F(RenderByMerit, ACandidateThatRefusesIsRemovedAndTheNextMeritIsTried) {
    ASSERT_EQ(registerServer(), S_OK);
    std::vector<std::wstring> names = Play(24, 2);  // not a multiple of 16: High says no
    // High has the better merit and is tried first. Its absence from the list shows that a refused
    // candidate is taken out again and not left unconnected in the graph.
    EXPECT_EQ(names,
              (std::vector<std::wstring>{L"PNG Frame Writer", L"Source", L"Test Transform Low"}));
    unregisterServer();
}

TEST_F(RenderByMerit, WithNothingRegisteredTheRendererInTheGraphIsUsed) {
    // A width of 32 would suit High, but nothing is registered, so the source has to connect to
    // the writer directly.
    std::vector<std::wstring> names = Play(32, 1);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"PNG Frame Writer", L"Source"}));
}

}  // namespace
