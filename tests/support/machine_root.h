// Test support: every test gets a machine root of its own in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace testsupport {

// Makes a fresh temporary machine root the current one for its lifetime and removes it after.
class ScopedMachineRoot {
  public:
    ScopedMachineRoot();
    ~ScopedMachineRoot();
    const std::string& hostPath() const { return root_; }
    // Host path of the machine's C: drive folder.
    std::string driveC() const { return root_ + "/drive_c"; }

  private:
    std::string root_;
};

// A fixture whose every test runs in its own machine root.
class MachineTest : public ::testing::Test {
  protected:
    ScopedMachineRoot machine;
};

// Writes `bytes` to a host file, making its folders; reads a host file whole.
void WriteHostFile(const std::string& hostPath, const std::string& bytes);
std::string ReadHostFile(const std::string& hostPath);

// Runs `work(index)` in `count` child processes at once (index 0..count-1), each ending with
// status 0 when its work returned true, and expects every one of them to.
void InProcessesAtOnce(int count, const std::function<bool(int)>& work);

}  // namespace testsupport
