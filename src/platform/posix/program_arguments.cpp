/*
 * Copies argv[1] to argv[argc - 1] into strings, leaving out the program's name.
 */
#include "platform/program_arguments.h"

namespace qvr {

std::vector<std::string> program_arguments(int argc, char** argv) {
    if (argc < 1) return {};
    return {argv + 1, argv + argc};
}

}  // namespace qvr
