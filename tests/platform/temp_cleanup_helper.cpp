// A second instance of the writer, for the PID-namespace test: writes one file into the
// folder given, which first clears the folder of abandoned temporary files.
#include <cstdio>
#include <string>

#include "platform/text_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: temp_cleanup_helper FILE\n");
        return 2;
    }
    const std::error_code error = qvr::write_text_file(argv[1], "from the second instance\n");
    if (error) std::fprintf(stderr, "%s\n", error.message().c_str());
    return error ? 1 : 0;
}
