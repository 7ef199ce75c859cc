// Another session of one install, for the tests of leftover trees: `stage BUNDLE` makes an update's tree
// under a new staging name and holds it, `run BUNDLE` holds BUNDLE as its running tree (each prints a line
// once it holds, then holds until its standard input closes), `sweep BUNDLE` clears the leftovers.

#include "shell/installation/BundleSwap.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string_view mode = argv[1];
    const std::filesystem::path bundle = argv[2];
    if (mode == "sweep") {
        vu::BundleSwap::removeLeftovers(bundle);
        return 0;
    }
    if (mode == "stage") {
        const auto tree = vu::BundleSwap::stagingName(bundle);
        std::filesystem::create_directories(tree / "bin");
        std::ofstream(tree / "bin" / "vu-app") << "waiting";
        std::printf("%s\n", tree.c_str());
    } else if (mode == "run") {
        vu::BundleSwap::holdRunning(bundle);
        std::printf("running\n");
    } else {
        return 2;
    }
    std::fflush(stdout);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) { }
    return 0;
}
