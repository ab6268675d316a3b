/*
 * Gives a test a private machine root on disk, plain byte access to host files, and a way to run
 * work in several processes at once. The constructor points the platform layer at a fresh folder
 * and lays it out; the destructor points it elsewhere before deleting, so the folder is not
 * removed while it is the current root. The process helper forks its children first and only then
 * waits for them, so they overlap.
 */
#include "tests/support/machine_root.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "platform/machine.h"

namespace testsupport {

ScopedMachineRoot::ScopedMachineRoot() {
    std::random_device random;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    do {
        root_ = (base / ("toolkit-test-" + std::to_string(random()))).string();
    } while (std::filesystem::exists(root_));
    std::filesystem::create_directories(root_);
    platform::SetMachineRoot(root_);
    EXPECT_EQ(platform::EnsureMachineRoot(), 0);
}

ScopedMachineRoot::~ScopedMachineRoot() {
    platform::SetMachineRoot(root_ + "-gone");  // closes the registry of this root
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    std::filesystem::remove_all(root_ + "-gone", ignored);
}

void WriteHostFile(const std::string& hostPath, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path());
    std::ofstream(hostPath, std::ios::binary) << bytes;
}

std::string ReadHostFile(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport

namespace testsupport {

void InProcessesAtOnce(int count, const std::function<bool(int)>& work) {
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // _exit skips atexit handlers and static destructors, so a child does not repeat the
        // parent's cleanup or run on into the test.
        if (child == 0) _exit(work(i) ? 0 : 1);
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "process " << child;
    }
}

}  // namespace testsupport
