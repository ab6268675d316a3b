// A machine whose only mixer device is the simulated ALSA card of alsa_test_card.c, reached
// through the real alsa-lib: ALSA_CONFIG_PATH names a configuration whose "default" control
// device is the test card, and the card keeps its values in a file of the test's own root.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/mixer/mixer.h"
#include "tests/support/machine_root.h"

namespace alsatest {

using namespace platform;

class TestCardEnvironment {
  public:
    explicit TestCardEnvironment(const std::string& root) : state_(root + "/testcard.state") {
        setenv("ALSA_CONFIG_PATH", TESTCARD_CONFIG, 1);
        setenv("TESTCARD_STATE", state_.c_str(), 1);
        setenv("PLATFORM_MIXERS", "alsa", 1);
        unsetenv("TESTCARD_OMIT");
    }
    ~TestCardEnvironment() { unsetenv("TESTCARD_OMIT"); }

    // The device ID of the test card ("default"; real cards of the host come first).
    static UINT Device() {
        for (const auto& card : ListAlsaMixers())
            if (card.device == "default") return card.deviceId;
        ADD_FAILURE() << "the test card is not a mixer device";
        return 0;
    }

    // The raw values the card holds, by ALSA control name ("PCM Playback Volume": {200, 200}),
    // and the flags gone and deny as one-value entries.
    std::map<std::string, std::vector<long>> raw() const {
        std::map<std::string, std::vector<long>> values;
        std::ifstream in(state_);
        std::string line;
        while (std::getline(in, line)) {
            size_t equals = line.find('=');
            if (equals == std::string::npos) continue;
            std::vector<long> numbers;
            std::stringstream list(line.substr(equals + 1));
            for (std::string n; std::getline(list, n, ',');) numbers.push_back(std::stol(n));
            values[line.substr(0, equals)] = numbers;
        }
        return values;
    }
    // Changes the card as another program would, straight in its file: "gone=1".
    void change(const std::string& name, const std::string& value) const {
        auto values = raw();
        std::ostringstream text;
        bool found = false;
        for (const auto& [key, numbers] : values) {
            text << key << "=";
            if (key == name) {
                text << value;
                found = true;
            } else {
                for (size_t i = 0; i < numbers.size(); ++i) text << (i ? "," : "") << numbers[i];
            }
            text << "\n";
        }
        if (!found) text << name << "=" << value << "\n";
        std::ofstream(state_, std::ios::in | std::ios::out | std::ios::trunc) << text.str();
    }
    // Runs amixer on the test card; its exit status. (Its sset writes channel by channel, each
    // a change of its own; cset writes a control at once.)
    static int Amixer(const std::string& arguments) {
        return std::system(("amixer -q -D default " + arguments + " >/dev/null 2>&1").c_str());
    }

  private:
    std::string state_;
};

}  // namespace alsatest
