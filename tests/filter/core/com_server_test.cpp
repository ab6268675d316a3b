// Lumetrix.ax as the system sees it: copied into the system directory, loaded by path, its
// exports called; registered, it is found by CLSID and put into graphs by the graph builder.
#include <gtest/gtest.h>

#include <filesystem>

#include "filter/config/lumetrix_config.h"
#include "filter/config/lumetrix_ids.h"
#include "platform/com/factory.h"
#include "platform/machine.h"
#include "platform/media/graph/filter_mapper.h"
#include "platform/module.h"
#include "tests/filter/core/graph_support.h"

namespace lumetrix {
namespace {

using namespace platform;
using testing::PutSetting;
using testing::VideoGraph;

// The module as built, copied into the machine's system directory.
class ComServerTest : public testsupport::MachineTest {
  protected:
    // The module is copied through its host path but loaded through its Windows path, so the file
    // name here and the one in modulePath must stay the same.
    void SetUp() override {
        std::string systemHost;
        ASSERT_TRUE(ToHostPath(SystemDirectory(), systemHost));
        std::filesystem::create_directories(systemHost);
        // A copy left in the directory is replaced instead of making copy_file fail, so the test
        // runs the module as last built.
        std::filesystem::copy_file(LUMETRIX_MODULE_PATH, systemHost + "/Lumetrix.ax",
                                   std::filesystem::copy_options::overwrite_existing);
        module = LoadLibrary(modulePath);
        ASSERT_NE(module, nullptr) << LastModuleError();
    }
    // Unloading also checks that the platform layer the module carries frees what it made at
    // load time (the sanitizer build reports anything left behind).
    void TearDown() override {
        // Google Test calls TearDown even after a fatal failure in SetUp, when module may still be
        // null.
        if (module) FreeLibrary(module);
    }
    // Calls an export that takes no arguments and returns an HRESULT; registering and
    // unregistering share that signature, so one function type serves both. A missing export is
    // recorded as a failure and gives E_FAIL, which then stops a caller that asserts S_OK.
    HRESULT Call(const char* entry) {
        auto fn = reinterpret_cast<DllRegisterServerFn>(GetProcAddress(module, entry));
        EXPECT_NE(fn, nullptr) << entry;
        return fn ? fn() : E_FAIL;
    }
    static std::string ClassKey(const CLSID& clsid) {
        return "HKEY_CLASSES_ROOT\\CLSID\\" + GuidToString(clsid);
    }
    // Reads a registry value as text. A failed query gives "<missing>", so an absent value differs
    // from an empty one. One trailing zero byte is dropped, because registry strings are usually
    // stored with their terminator and would not compare equal otherwise. A path ending in a
    // backslash stands for the key's default value.
    static std::string Text(const std::string& path) {
        RegistryPath registry;
        if (registry.QueryValue(path.c_str()) != 0) return "<missing>";
        std::string text(registry.valueData.begin(), registry.valueData.end());
        if (!text.empty() && text.back() == 0) text.pop_back();
        return text;
    }

    const std::string modulePath = SystemDirectory() + "\\Lumetrix.ax";
    HMODULE module = nullptr;
};

TEST_F(ComServerTest, ExportsOnlyItsEntryPoints) {
    for (const char* name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer",
                             "DllUnregisterServer", "Configure"})
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    // A null address shows that the name is kept out of the export table.
    EXPECT_EQ(GetProcAddress(module, "g_Templates"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "CoCreateInstance"), nullptr);
}

TEST_F(ComServerTest, RegistrationWritesTheFourClassesAndTheFilter) {
    // Stored before registration so that the end of the test can show that unregistering leaves it
    // alone.
    PutSetting("Overscan", 12);
    ASSERT_EQ(Call("DllRegisterServer"), S_OK);
    const struct {
        const CLSID* clsid;
        const char* name;
    } classes[] = {{&CLSID_Lumetrix, "Lumetrix"},
                   {&CLSID_LumetrixPicturePage, "Lumetrix Picture"},
                   {&CLSID_LumetrixSubtitlePage, "Lumetrix Subtitle"},
                   {&CLSID_LumetrixAboutPage, "Lumetrix About"}};
    for (const auto& c : classes) {
        EXPECT_EQ(Text(ClassKey(*c.clsid) + "\\"), c.name);
        EXPECT_EQ(Text(ClassKey(*c.clsid) + "\\InprocServer32\\"), modulePath);
        EXPECT_EQ(Text(ClassKey(*c.clsid) + "\\InprocServer32\\ThreadingModel"), "Both");
    }
    RegisteredFilter registered;
    // This reads what the filter mapper would see, apart from the class keys checked above.
    ASSERT_TRUE(ReadFilterRegistration(CLSID_Lumetrix, registered));
    EXPECT_EQ(registered.merit, 0x00900000u);
    EXPECT_EQ(registered.name, L"Lumetrix");
    // The sizes are asserted, not just expected, because the lines after them index into the
    // vectors.
    ASSERT_EQ(registered.pins.size(), 2u);
    EXPECT_FALSE(registered.pins[0].isOutput());
    EXPECT_TRUE(registered.pins[1].isOutput());
    ASSERT_EQ(registered.pins[0].types.size(), 1u);
    EXPECT_EQ(registered.pins[0].types[0].second, MEDIASUBTYPE_YUY2);

    ASSERT_EQ(Call("DllUnregisterServer"), S_OK);
    for (const auto& c : classes) EXPECT_EQ(Text(ClassKey(*c.clsid) + "\\"), "<missing>");
    // Only the return value counts here; registered still holds what the first read put into it.
    EXPECT_FALSE(ReadFilterRegistration(CLSID_Lumetrix, registered));
    // The settings key is never touched.
    RegistryPath registry;
    ASSERT_EQ(registry.QueryValue((std::string(SettingsKey) + "\\Overscan").c_str()), 0);
    EXPECT_EQ(registry.valueData[0], 12);
}

TEST_F(ComServerTest, ClassObjects) {
    auto get = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
    ASSERT_NE(get, nullptr);
    ComPtr<IClassFactory> factory;
    // The audio class has an identifier but cannot be created from outside through this export.
    EXPECT_EQ(get(CLSID_LumetrixAudio, IID_IClassFactory, factory.putVoid()),
              CLASS_E_CLASSNOTAVAILABLE);
    // A class object is asked for the factory's interface, not for that of the objects it makes;
    // the filter's own interface is refused even though the class is known.
    EXPECT_EQ(get(CLSID_Lumetrix, IID_IBaseFilter, factory.putVoid()), E_NOINTERFACE);
    ASSERT_EQ(get(CLSID_Lumetrix, IID_IClassFactory, factory.putVoid()), S_OK);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, filter.putVoid()), S_OK);
    ComPtr<ILumetrixConfig> config;
    EXPECT_EQ(filter.As(IID_ILumetrixConfig, config), S_OK);
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(GetProcAddress(module, "DllCanUnloadNow"));
    // The factory, the filter and its second interface are all still referenced here. Each pointer
    // has to be reset before the module can answer S_OK.
    EXPECT_EQ(canUnload(), S_FALSE);  // objects alive
    config.reset();
    filter.reset();
    factory.reset();
    EXPECT_EQ(canUnload(), S_OK);

    // A page object of each page class.
    ComPtr<IClassFactory> pageFactory;
    // The module is still loaded although it has just said that it may go, since only TearDown
    // frees it. The page and its factory are locals, so they are released before that happens.
    ASSERT_EQ(get(CLSID_LumetrixAboutPage, IID_IClassFactory, pageFactory.putVoid()), S_OK);
    ComPtr<IPersist> page;
    ASSERT_EQ(pageFactory->CreateInstance(nullptr, IID_IPersist, page.putVoid()), S_OK);
    CLSID clsid{};
    EXPECT_EQ(page->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_LumetrixAboutPage);
}

// Registered, the graph builder puts the filter between a YUY2 source and the renderer the
// application chose: for a 720-wide clip with LoadMode 2 it stays, for a 640-wide one it
// leaves itself out.
TEST_F(ComServerTest, TheGraphBuilderInsertsTheFilterByMerit) {
    ASSERT_EQ(Call("DllRegisterServer"), S_OK);
    PutSetting("LoadMode", 2);
    for (int width : {720, 640}) {
        const std::string name = "clip" + std::to_string(width);
        testing::WriteClip(machine.driveC() + "/" + name + ".y4m", width, 8, "25:1", 2,
                           [](int x, int, int) { return x & 0xFF; });
        VideoGraph g("C:\\" + name + ".y4m");
        // Render may report success with codes other than S_OK, hence SUCCEEDED.
        ASSERT_TRUE(SUCCEEDED(g.graph->Render(VideoGraph::PinOf(g.source.get(), 0))));
        ComPtr<IBaseFilter> found;
        // The lookup uses the name the filter was registered under. For 640 it fails, inserted is
        // false, and that equals width == 720, which is false too.
        const bool inserted = SUCCEEDED(g.graph->FindFilterByName(L"Lumetrix", found.put()));
        EXPECT_EQ(inserted, width == 720) << width;
        EXPECT_EQ(g.RunToEnd(), EC_COMPLETE);
        // Both frames arrive in either case, so a filter that leaves itself out does not stop the
        // clip from playing.
        EXPECT_EQ(g.capture->Frames().size(), 2u);
    }
}

}  // namespace
}  // namespace lumetrix
