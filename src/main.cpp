#include <cstdio>
#include <cstring>

#include "util/version.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", nv::kVersion);
        return 0;
    }
    // The window does not exist yet: this build only reports its version.
    std::printf("Norvalen %s: the window is not built yet; only --version works.\n", nv::kVersion);
    return 0;
}
