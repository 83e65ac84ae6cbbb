#pragma once
// Which scanner a job ran: the first line `yr --version` prints.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/child_process.h"

namespace qvr {

// A scanner's version, from the line `yr --version` prints ("yara-x-cli 1.18.0").
struct ScannerVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    auto operator<=>(const ScannerVersion&) const = default;
};

// Nothing for a line that is no yara-x-cli version (a wrapper, another program).
std::optional<ScannerVersion> parse_scanner_version(const std::optional<std::string>& line);
std::string version_text(const ScannerVersion& version);

inline constexpr std::chrono::seconds SCANNER_VERSION_LIMIT{5};

// Runs `<yr_path> --version` without a shell and returns the first line it prints on standard
// output, trimmed (standard error is discarded).
// Nothing when the program can't be started, prints no such line, or doesn't end
// successfully within `limit` (it is then killed). `on_start` is given the child as soon as
// it runs, so that a Stop can reach it. Never throws for the child's sake.
std::optional<std::string> ask_scanner_version(
    const std::string& yr_path, std::chrono::milliseconds limit = SCANNER_VERSION_LIMIT,
    const std::function<void(const std::shared_ptr<ChildProcess>&)>& on_start = {});

}  // namespace qvr
