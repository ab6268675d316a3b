// A script engine for tests: the script text is given directly, every report is captured
// ("[N%]" for a bare progress move), and values are described as "s:text", "n:5", "e" or
// "unset" so that tables can name them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "installer/script/installer_engine.h"

namespace scripttest {

class Harness {
  public:
    explicit Harness(const std::string& script, const char* programPath = "")
        : engine(
              std::make_unique<InstallerEngine>(programPath, [this](const char* text, int percent) {
                  if (*text)
                      reports.push_back(text);
                  else
                      reports.push_back("[" + std::to_string(percent) + "%]");
              })) {
        engine->setScriptText(script);
    }

    std::string value(const char* name) const {
        ScriptValue v;
        if (!engine->lookupVariable(name, v)) return "unset";
        switch (v.type) {
            case ValueString:
                return std::string("s:") + v.text;
            case ValueNumber:
                return "n:" + std::to_string(v.number);
            default:
                return "e";
        }
    }

    std::vector<std::string> reports;
    std::unique_ptr<InstallerEngine> engine;
};

}  // namespace scripttest
