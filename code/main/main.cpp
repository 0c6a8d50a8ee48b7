#include <cstdio>
#include <cstring>

#include "main/version.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Brenhavel %s\n", bh::kProgramVersion);
        return 0;
    }
    std::printf("Brenhavel %s\n", bh::kProgramVersion);
    return 0;
}
