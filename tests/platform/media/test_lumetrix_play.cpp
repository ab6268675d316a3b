#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/module.h"
#include "platform/path_map.h"
#include "tests/platform/media/y4m_clip.h"
#include "tests/support/machine_root.h"

using namespace platform;

namespace {

class LumetrixPlay : public testsupport::MachineTest {
  protected:
    // Runs the tool in the test's machine root (PLATFORM_ROOT is set by the fixture); returns
    // the exit status, with standard output and error in `output`.
    int Run(const std::string& arguments, std::string& output) {
        std::string log = machine.hostPath() + "/play.log";
        std::string command = std::string(LUMETRIX_PLAY) + " " + arguments + " >" + log + " 2>&1";
        int status = std::system(command.c_str());
        output = testsupport::ReadHostFile(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Clip(const std::string& name, const std::string& bytes) {
        std::string path = machine.hostPath() + "/" + name;
        testsupport::WriteHostFile(path, bytes);
        return path;
    }
};

TEST_F(LumetrixPlay, PlaysThroughARegisteredTransformAndReports) {
    std::string module;
    ASSERT_TRUE(ToWindowsPath(TEST_TRANSFORM_MODULE, module));
    HMODULE handle = LoadLibrary(module);
    ASSERT_NE(handle, nullptr);
    auto reg = reinterpret_cast<long (*)()>(GetProcAddress(handle, "DllRegisterServer"));
    ASSERT_EQ(reg(), 0);
    std::string clip = Clip("clip.y4m", mediatest::MakeY4m(32, 4, 4));
    std::string out;
    ASSERT_EQ(Run(clip + " --png " + machine.hostPath() + "/frames --frames 3", out), 0) << out;
    EXPECT_NE(out.find("filters: PNG Frame Writer, YUV4MPEG2 Source, Test Transform High"),
              std::string::npos)
        << out;
    EXPECT_NE(
        out.find("connection: YUV4MPEG2 Source.Output -> Test Transform High.XForm In: YUY2 32x4"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("rendered 3 frames"), std::string::npos) << out;
    EXPECT_FALSE(testsupport::ReadHostFile(machine.hostPath() + "/frames/frame000002.png").empty());
    EXPECT_TRUE(testsupport::ReadHostFile(machine.hostPath() + "/frames/frame000003.png").empty());
}

TEST_F(LumetrixPlay, AudioToneGoesToTheDefaultAudioRendererAsLongAsTheClip) {
    std::string clip = Clip("clip.y4m", mediatest::MakeY4m(8, 4, 5));  // 0.2 s at 25 fps
    std::string wav = machine.hostPath() + "/tone.wav";
    std::string out;
    ASSERT_EQ(Run(clip + " --null --audio-tone --wav " + wav, out), 0) << out;
    EXPECT_NE(out.find("connection: PCM Tone Source.Output -> Default DirectSound Device.In: PCM "
                       "48000 Hz, 2 channels, 16 bits"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("clock: "), std::string::npos) << out;
    EXPECT_EQ(testsupport::ReadHostFile(wav).size(), 44u + 9600 * 4);  // 0.2 s of 48 kHz stereo
}

TEST_F(LumetrixPlay, BadInputGivesAOneLineErrorAndStatusOne) {
    std::string out;
    std::string clip = mediatest::MakeY4m(8, 4, 2);
    std::string cut = Clip("cut.y4m", clip.substr(0, clip.size() - 5));
    EXPECT_EQ(Run(cut + " --null", out), 1);
    EXPECT_NE(out.find("lumetrix-play: " + cut + ": frame 2 is truncated"), std::string::npos)
        << out;
    std::string bad = Clip("bad.y4m", "RIFF....");
    EXPECT_EQ(Run(bad, out), 1);
    EXPECT_NE(out.find("lumetrix-play: " + bad + ": not a YUV4MPEG2 file"), std::string::npos)
        << out;
    EXPECT_EQ(Run("--frames 0 x.y4m", out), 2);
    EXPECT_EQ(Run("--help", out), 0);
    EXPECT_NE(out.find("usage: lumetrix-play"), std::string::npos);
}

}  // namespace
