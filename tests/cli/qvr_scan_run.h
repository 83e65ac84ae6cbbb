#pragma once
// Runs the built qvr-scan with arguments and collects what it said and wrote.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "child_reading.h"
#include "platform/child_process.h"
#include "platform/fs_path.h"

namespace qvr::test {

#ifdef _WIN32
inline constexpr std::string_view kNewline = "\r\n";
#else
inline constexpr std::string_view kNewline = "\n";
#endif

inline std::filesystem::path utf8_path(const std::string& path) {
    return to_fs_path(path);
}

struct QvrScanRun {
    int status = -1;
    std::string output;                    // standard output and standard error, merged
    std::string text_report, json_report;  // from the last lines, or empty
};

// The value of the last line of `output` that begins with `label`.
inline std::string labelled(const std::string& output, std::string_view label) {
    std::string value;
    std::size_t at = 0;
    while ((at = output.find(label, at)) != std::string::npos) {
        if (at == 0 || output[at - 1] == '\n') {
            const std::size_t end = output.find_first_of("\r\n", at);
            value = output.substr(at + label.size(), end - at - label.size());
        }
        at += label.size();
    }
    return value;
}

inline QvrScanRun run_qvr_scan(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {QVR_SCAN_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto child = ChildProcess::start(argv);
    QvrScanRun run;
    run.output = read_all(*child);
    const ExitStatus end = child->wait();
    run.status = end.kind == ExitStatus::Kind::exited ? static_cast<int>(end.code) : -1;
    run.text_report = labelled(run.output, "Text Report   : ");
    run.json_report = labelled(run.output, "JSON Report   : ");
    return run;
}

}  // namespace qvr::test
