#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/registry_path.h"
#include "platform/module.h"
#include "platform/path_map.h"
#include "tests/platform/media/media_clip.h"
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
        // Standard output is redirected first and error is then joined to it; in the other order
        // error output would miss the log. The command goes through a shell, which splits it at
        // spaces, so the paths in the arguments must contain none. Each run overwrites the log of
        // the one before.
        std::string command = std::string(LUMETRIX_PLAY) + " " + arguments + " >" + log + " 2>&1";
        int status = std::system(command.c_str());
        output = testsupport::ReadHostFile(log);
        // std::system returns a wait status, not the exit code itself. If the process did not exit
        // normally the result is -1, which matches no status expected here.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Returns the host path, the form the tests put on the tool's command line.
    std::string Clip(const std::string& name, const std::string& bytes) {
        std::string path = machine.hostPath() + "/" + name;
        testsupport::WriteHostFile(path, bytes);
        return path;
    }
};

TEST_F(LumetrixPlay, PlaysThroughARegisteredTransformAndReports) {
    std::string module;
    // LoadLibrary takes a Windows path, while the build supplies a host path.
    ASSERT_TRUE(ToWindowsPath(TEST_TRANSFORM_MODULE, module));
    HMODULE handle = LoadLibrary(module);
    ASSERT_NE(handle, nullptr);
    auto reg = reinterpret_cast<long (*)()>(GetProcAddress(handle, "DllRegisterServer"));
    ASSERT_EQ(reg(), 0);
    // The clip has four frames and --frames 3 stops before the last. Pictures are numbered from 0,
    // so frame000002.png is the last one written and frame000003.png must be missing, which shows
    // as an empty read.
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
    // As long as what is played of the clip: from --start on, and --frames of it at most.
    const struct {
        const char* options;
        size_t samples;
    } parts[] = {
        {" --start 0.08", 5760},             // the last 3 frames
        {" --start 0.08 --frames 9", 5760},  // only 3 are left
        {" --start 0.08 --frames 1", 1920},
    };
    for (const auto& p : parts) {
        ASSERT_EQ(Run(clip + " --null --audio-tone --wav " + wav + p.options, out), 0) << out;
        EXPECT_EQ(testsupport::ReadHostFile(wav).size(), 44 + p.samples * 4) << p.options;
    }
}

TEST_F(LumetrixPlay, BadInputGivesAOneLineErrorAndStatusOne) {
    std::string out;
    std::string clip = mediatest::MakeY4m(8, 4, 2);
    // Five bytes off the end fall in the second of two frames. The message says frame 2, so it
    // counts from 1, unlike the picture file names.
    std::string cut = Clip("cut.y4m", clip.substr(0, clip.size() - 5));
    EXPECT_EQ(Run(cut + " --null", out), 1);
    EXPECT_NE(out.find("lumetrix-play: " + cut + ": frame 2 is truncated"), std::string::npos)
        << out;
    std::string bad = Clip("bad.y4m", "RIFF....");
    EXPECT_EQ(Run(bad, out), 1);
    EXPECT_NE(out.find("lumetrix-play: " + bad + ": not a YUV4MPEG2 file"), std::string::npos)
        << out;
    // Status 2 is for a bad command line and 1 for a bad input file. No x.y4m was made, so the 2
    // also shows that the option is judged before the file.
    EXPECT_EQ(Run("--frames 0 x.y4m", out), 2);
    EXPECT_EQ(Run("--help", out), 0);
    EXPECT_NE(out.find("usage: lumetrix-play"), std::string::npos);
}

// An output file that cannot be made ends the run with the reason, naming the path as it was
// given.
TEST_F(LumetrixPlay, AnOutputThatCannotBeCreatedIsNamed) {
    std::string clip = Clip("clip.y4m", mediatest::MakeY4m(8, 4, 2));
    std::string missing = machine.hostPath() + "/no such folder/out";
    const struct {
        const char* options;
        std::string file;
    } cases[] = {
        {" --y4m ", missing + ".y4m"},
        {" --null --audio-tone --wav ", missing + ".wav"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(Run(clip + c.options + "'" + c.file + "'", out), 1) << c.options << out;
        EXPECT_EQ(out, "lumetrix-play: " + c.file +
                           ": cannot create the file: No such file or directory\n")
            << c.options;
    }
    // A file that cannot take what was written to it fails the run, even when all of it was
    // still buffered at the end; it is named as given, not by its Windows name.
    for (const char* options : {" --y4m /dev/full", " --null --audio-tone --wav /dev/full"}) {
        std::string out;
        EXPECT_EQ(Run(clip + options, out), 1) << options << out;
        EXPECT_NE(out.find("lumetrix-play: /dev/full: cannot write the file\n"), std::string::npos)
            << options << out;
    }
}

// With no display the window cannot be shown: the run fails and says why, rather than playing
// the clip into a window drawn in memory and ending as if it had been watched.
TEST_F(LumetrixPlay, TheWindowWithoutADisplayFails) {
    if (access("/dev/dri", F_OK) == 0) GTEST_SKIP() << "a console display could show the window";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    std::string clip = Clip("clip.y4m", mediatest::MakeY4m(8, 4, 2));
    std::string out;
    EXPECT_EQ(Run(clip, out), 1) << out;
    EXPECT_NE(out.find("lumetrix-play: cannot open the video window: no display to show it on"),
              std::string::npos)
        << out;
}

// An output that is the input file, by its own name or through a link, is refused before
// anything is written: the clip keeps its bytes.
TEST_F(LumetrixPlay, AnOutputThatIsTheInputIsRefusedAndTheInputKept) {
    std::string bytes = mediatest::MakeY4m(8, 4, 2);
    std::string clip = Clip("clip.y4m", bytes);
    std::string link = machine.hostPath() + "/link.y4m";
    ASSERT_EQ(symlink(clip.c_str(), link.c_str()), 0);
    std::string other = machine.hostPath() + "/out.y4m";
    const struct {
        std::string arguments;
        std::string refused;
        const char* why;
    } cases[] = {
        {clip + " --y4m " + clip, clip, "is the input file"},
        {link + " --y4m " + clip, clip, "is the input file"},
        {clip + " --null --audio-tone --wav " + link, link, "is the input file"},
        {clip + " --y4m " + other + " --audio-tone --wav " + other, other,
         "is also the --y4m output"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(Run(c.arguments, out), 1) << c.arguments << out;
        EXPECT_NE(out.find("lumetrix-play: " + c.refused + ": " + c.why), std::string::npos)
            << c.arguments << out;
        EXPECT_EQ(testsupport::ReadHostFile(clip), bytes) << c.arguments;
    }
}

}  // namespace

namespace {

// Films through the filter as installed: registered in the test's machine, picked by merit.
class PlayFilm : public LumetrixPlay {
  protected:
    void SetUp() override {
        // The base fixture has to come first: the path mapping and the registration below work on
        // the machine root it sets up.
        LumetrixPlay::SetUp();
        // No display: SDL's D-Bus session lookup would otherwise start a bus through the X
        // server, which outlives the test.
        unsetenv("DISPLAY");
        // The environment passes to the tool that Run starts, so these choices take effect there.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::string module;
        ASSERT_TRUE(ToWindowsPath(LUMETRIX_FILTER_MODULE, module));
        HMODULE handle = LoadLibrary(module);
        ASSERT_NE(handle, nullptr);
        auto reg = reinterpret_cast<long (*)()>(GetProcAddress(handle, "DllRegisterServer"));
        ASSERT_EQ(reg(), 0);
    }
    std::string Film(const std::string& name, const mediatest::ClipShape& shape) {
        std::string path = machine.hostPath() + "/" + name, error;
        EXPECT_TRUE(mediatest::WriteClip(path, shape, error)) << error;
        return path;
    }
    // The tool reads the value in its own process, so it has to be written before Run. A failed
    // ASSERT here leaves this function and not the calling test, which carries on with the failure
    // recorded.
    static void Setting(const char* name, uint32_t value) {
        RegistryPath registry;
        ASSERT_EQ(
            registry.WriteNumber(
                (std::string("HKEY_LOCAL_MACHINE\\Software\\Vantor\\Lumetrix\\") + name).c_str(),
                value),
            0);
    }
    // The number after `label` in the output, or -1.
    static double Number(const std::string& out, const std::string& label) {
        // The first occurrence of the label counts. Reading stops at the first character that
        // cannot belong to a number, so "31, dropped 5" gives 31.
        size_t at = out.find(label);
        return at == std::string::npos ? -1 : std::atof(out.c_str() + at + label.size());
    }
};

TEST_F(PlayFilm, AFilmAt23976PlaysAt25WithTheSoundRateRaised) {
    mediatest::ClipShape shape;
    shape.rateNum = 24000;
    shape.rateDen = 1001;
    shape.frames = 36;  // 1.5 s
    std::string film = Film("film.mkv", shape);
    Setting("FPSConv", 1);
    std::string out;
    ASSERT_EQ(Run(film, out), 0) << out;
    EXPECT_NE(out.find("Lumetrix, Lumetrix Audio"), std::string::npos) << out;
    // The film is sped up by 25 / (24000/1001) = 25025/24000, and 48000 Hz times that is 50050.
    // With frame times in whole units of 100 ns the ratio is 417083/400000, which gives 50049.96,
    // or 50049 with the fraction cut off.
    EXPECT_NE(out.find("-> Default DirectSound Device.In: PCM 50049 Hz, 2 channels"),
              std::string::npos)
        << out;
    // The sound device's clock runs 25025/24000 times faster: the film takes 24000/25025 of its
    // length (the dummy device keeps time loosely, hence the margin).
    double rate = Number(out, "clock: ");
    // The expected rate is about 1.043. The lower bound is chosen to exclude an unchanged clock at
    // 1.0.
    EXPECT_GT(rate, 1.025) << out;
    EXPECT_LT(rate, 1.10) << out;
    // How many frames are shown and how many dropped depends on the machine's speed, but their sum
    // must be the 36 frames of the film. A missing label counts as -1 and spoils the sum.
    EXPECT_EQ(Number(out, "frames shown ") + Number(out, ", dropped "), 36) << out;

    // The same film with the setting off must keep its 48000 Hz and have no audio filter in the
    // path. Run replaces the output, so text from the first run cannot satisfy these searches.
    Setting("FPSConv", 0);
    ASSERT_EQ(Run(film + " --no-video", out), 0) << out;
    EXPECT_EQ(out.find("Lumetrix Audio"), std::string::npos) << out;
    EXPECT_NE(out.find("PCM 48000 Hz"), std::string::npos) << out;
}

TEST_F(PlayFilm, TheWindowGetsRowsPaddedThroughTheFilter) {
    mediatest::ClipShape shape;
    // A width of 350 does not fill the rows the window uses, so the connection has to end up at
    // 352.
    shape.width = 350;
    shape.height = 200;
    shape.frames = 5;
    shape.audio = false;
    std::string out;
    ASSERT_EQ(Run(Film("narrow.mp4", shape), out), 0) << out;
    // The filter took the wider type the window attached to a buffer.
    EXPECT_NE(out.find("Lumetrix.XForm Out -> Video Window.In: YUY2 352x"), std::string::npos)
        << out;
    EXPECT_EQ(Number(out, "frames shown ") + Number(out, ", dropped "), 5) << out;
}

TEST_F(PlayFilm, TheFilterDrawsTheFilmsSubtitleFileIntoItsFrames) {
    mediatest::ClipShape shape;
    shape.width = 320;
    shape.height = 240;
    shape.frames = 3;
    std::string film = Film("film.mkv", shape);
    std::string out;
    // This run comes before the subtitle file exists and gives the picture to compare with. The
    // nested target folders do not exist yet either, so the tool has to create them.
    ASSERT_EQ(Run(film + " --no-audio --png " + machine.hostPath() + "/plain/a/b", out), 0) << out;
    std::string plain =
        testsupport::ReadHostFile(machine.hostPath() + "/plain/a/b/frame000000.png");
    // An empty picture would differ from any titled one and make the comparison below pass for the
    // wrong reason.
    ASSERT_FALSE(plain.empty()) << out;
    // No option names this file: it is found by sharing the film's folder and base name. The text
    // runs from 0 to 5 s, so it covers frame 0, the one compared.
    testsupport::WriteHostFile(machine.hostPath() + "/film.srt",
                               "1\r\n00:00:00,000 --> 00:00:05,000\r\nWords on the film\r\n\r\n");
    ASSERT_EQ(Run(film + " --no-audio --png " + machine.hostPath() + "/titled", out), 0) << out;
    std::string titled = testsupport::ReadHostFile(machine.hostPath() + "/titled/frame000000.png");
    EXPECT_NE(plain, titled);
    EXPECT_NE(out.find("rendered 3 frames"), std::string::npos) << out;
}

// Closing the window (the window system's quit request, which SDL also makes of SIGTERM) ends
// playback as the user's choice: status 0, with the report.
TEST_F(PlayFilm, ClosingTheWindowEndsWithSuccess) {
    mediatest::ClipShape shape;
    shape.frames = 750;  // 30 s: still playing when the window is closed
    std::string film = Film("long.mkv", shape);
    std::string log = machine.hostPath() + "/play.log";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        execl(LUMETRIX_PLAY, LUMETRIX_PLAY, film.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The quit request once the window's event handling catches it (SIGTERM in SigCgt).
    bool caught = false;
    for (int i = 0; i < 3000 && !caught; ++i) {
        std::string status = testsupport::ReadHostFile("/proc/" + std::to_string(pid) + "/status");
        size_t at = status.find("SigCgt:");
        caught = at != std::string::npos &&
                 (std::strtoull(status.c_str() + at + 7, nullptr, 16) >> (SIGTERM - 1)) & 1;
        if (!caught) usleep(10000);
    }
    ASSERT_TRUE(caught);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::string out = testsupport::ReadHostFile(log);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("rendered "), std::string::npos) << out;
    EXPECT_EQ(out.find("playback failed"), std::string::npos) << out;
}

TEST_F(PlayFilm, StartSkipsToTheFrameAndFilesWithoutPictureFail) {
    mediatest::ClipShape shape;
    shape.frames = 10;
    std::string film = Film("film.mkv", shape);
    std::string out;
    // Ten frames less the five before 0.2 s, at 25 a second, leave five to render.
    ASSERT_EQ(Run(film + " --start 0.2 --null", out), 0) << out;
    EXPECT_NE(out.find("rendered 5 frames"), std::string::npos) << out;
    // Clearing video leaves the rest of the shape as it was, so this file holds sound without a
    // picture.
    shape.video = false;
    std::string sound = Film("sound.mkv", shape);
    EXPECT_EQ(Run(sound, out), 1);
    EXPECT_NE(out.find("lumetrix-play: " + sound + ": the file has no video stream"),
              std::string::npos)
        << out;
    EXPECT_EQ(Run("--start -1 x.mkv", out), 2);
}

}  // namespace
