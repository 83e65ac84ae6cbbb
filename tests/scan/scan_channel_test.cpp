/*
 * Pins down which output channel is chosen from the line a scanner prints for its version, and
 * which command-line options each channel adds. A table pairs version lines, among them a missing
 * one, with the channel expected. The rows that are no well-formed yr version all fall back to
 * text, which adds no options at all.
 */
#include "scan/scan_channel.h"

#include <gtest/gtest.h>

namespace qvr {
namespace {

TEST(ScanChannel, MachineChannelOnlyForAYrThatPrintsItsRecords) {
    // The first ndjson version here is 0.11.0, so the parts must be compared as numbers: compared
    // as text, 0.6.0 would come after 0.11.0 and be given ndjson.
    const std::pair<std::optional<std::string>, ScanChannel> cases[] = {
        {"yara-x-cli 1.10.0", ScanChannel::ndjson},
        {"yara-x-cli 0.11.0", ScanChannel::ndjson},
        {"yara-x-cli 0.15.0-beta.1", ScanChannel::ndjson},
        {"yara-x-cli 2.0.0", ScanChannel::ndjson},
        // ndjson of another shape, and --print-strings without a limit.
        {"yara-x-cli 0.10.0", ScanChannel::text},
        {"yara-x-cli 0.6.0", ScanChannel::text},
        {"yara-x-cli 0.5.0", ScanChannel::text},
        // Not yr's own line: the text channel, which every scanner speaks.
        {"yara-x-cli", ScanChannel::text},
        {"yara-x-cli x.y", ScanChannel::text},
        {"yara-x-cli 1", ScanChannel::text},
        {"yara-x-cli 1.", ScanChannel::text},
        {"yr 1.10.0", ScanChannel::text},
        {"4.5.0", ScanChannel::text},  // Debian's yara behind a shim
        {"fake_yr 1.0 (scripted test scanner)", ScanChannel::text},
        {"", ScanChannel::text},
        {std::nullopt, ScanChannel::text},
    };
    for (const auto& [line, channel] : cases) {
        EXPECT_EQ(channel_for_version(line), channel) << line.value_or("(none)");
    }
}

TEST(ScanChannel, OptionsAskForEveryPartOfTheRecord) {
    EXPECT_TRUE(channel_arguments(ScanChannel::text).empty());
    EXPECT_EQ(channel_arguments(ScanChannel::ndjson),
              (std::vector<std::string>{"--output-format", "ndjson", "--print-namespace",
                                        "--print-tags", "--print-meta", "--print-strings=64"}));
    // With false as the second argument only --print-strings=64 drops out; the other options keep
    // their order.
    EXPECT_EQ(channel_arguments(ScanChannel::ndjson, false),
              (std::vector<std::string>{"--output-format", "ndjson", "--print-namespace",
                                        "--print-tags", "--print-meta"}));
    EXPECT_EQ(channel_name(ScanChannel::ndjson), "ndjson");
    EXPECT_EQ(channel_name(ScanChannel::text), "text");
}

}  // namespace
}  // namespace qvr
