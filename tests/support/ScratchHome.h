#pragma once
// HOME pointed at a scratch folder holding an empty "sskvs3" folder, for as long as the
// object lives, so the settings files a test reads and writes stay inside it. The old
// HOME is put back before the folder goes.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace testsupport {

class ScratchHome : public ScratchDir {
public:
    ScratchHome()
    {
        const char* home = std::getenv("HOME");
        FOldHome = home ? home : "";
        setenv("HOME", Str().c_str(), 1);
        std::filesystem::create_directories(*this / "sskvs3");
    }
    ~ScratchHome() { setenv("HOME", FOldHome.c_str(), 1); }

private:
    std::string FOldHome;
};

}  // namespace testsupport
