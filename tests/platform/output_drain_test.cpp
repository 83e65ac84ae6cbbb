// When a child's output stops being read, with times made up: every time below is in
// milliseconds from the child's start.

#include "platform/output_drain.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace qvr {
namespace {

using namespace std::chrono_literals;
using Step = OutputDrain::Step;
using Next = OutputDrain::Next;

// Counted from the child's end: a child that ended at 500 is given up at 2500, unless a kill sets
// an earlier deadline.
constexpr std::chrono::milliseconds kDrainLimit = 2000ms;
// Counted from the first kill: killed at 1000, given up at 1100. With both an end and a kill,
// whichever deadline falls first holds.
constexpr std::chrono::milliseconds kKillLimit = 100ms;
// The cap on a single wait, passed to every next() call. The expected wait is the smaller of this
// and the time left: 40 ms left at 1060 after a kill at 1000, so 40 and not 50.
constexpr std::chrono::milliseconds kLongestWait = 50ms;

// Counts from the clock's epoch, so the tests neither sleep nor read the real time, and an hour
// passes by naming 3'600'000.
OutputDrain::Clock::time_point at(long long ms) {
    return OutputDrain::Clock::time_point{} + std::chrono::milliseconds(ms);
}

// One call to make on the drain. Only an end uses both numbers: a kill has no bytes, and a read
// has no time because took() is given none.
struct Event {
    enum Kind { end, kill, read } kind;
    long long ms;       // when it happens (end, kill)
    std::size_t bytes;  // in the pipe at the end, or read
};
Event ended(long long ms, std::size_t waiting = 0) {
    return {Event::end, ms, waiting};
}
Event killed(long long ms) {
    return {Event::kill, ms, 0};
}
Event read(std::size_t bytes) {
    return {Event::read, 0, bytes};
}

// The answer expected from next() when it is asked at `ms`.
struct Check {
    long long ms;
    Next next;
};

TEST(OutputDrain, WhenTheReadingEnds) {
    // Given up with `waiting` bytes in the pipe: whether the stream counts as cut off.
    struct AtLimit {
        // Handed to give_up() as the bytes still in the pipe at that moment, unlike the count
        // given with an end event.
        std::size_t waiting;
        bool cut_off;
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<Check> checks;  // after all the events
        // Without a value the case stops after its checks: give_up() is not called and cut_off()
        // is not looked at.
        std::optional<AtLimit> at_limit;
    };
    const std::optional<AtLimit> no_limit;
    const Case cases[] = {
        {"a running child, never killed: waits on, a little at a time",
         {},
         {{0, {Step::wait, 50ms}}, {3'600'000, {Step::wait, 50ms}}},
         no_limit},
        {"killed while running: read for the kill limit, then no more",
         {killed(1000)},
         {{1000, {Step::wait, 50ms}},
          {1060, {Step::wait, 40ms}},
          {1099, {Step::wait, 1ms}},
          {1100, {Step::limit}},
          {5000, {Step::limit}}},
         AtLimit{0, false}},
        {"only the first kill counts",
         {killed(1000), killed(1090)},
         {{1100, {Step::limit}}},
         no_limit},
        {"ended with nothing left: the drain limit, for a leftover holding the pipe",
         {ended(500)},
         {{500, {Step::wait, 50ms}}, {2499, {Step::wait, 1ms}}, {2500, {Step::limit}}},
         AtLimit{0, false}},
        {"ended with bytes in the pipe: they are read whatever the time",
         {ended(500, 10)},
         {{500, {Step::read}}, {60'000, {Step::read}}},
         no_limit},
        {"a slow reader takes the leftover piece by piece, then the limit holds",
         {ended(500, 10), read(4), read(4)},
         {{60'000, {Step::read}}},
         no_limit},
        {"the leftover read whole: the limit counts from the end, not the last read",
         {ended(500, 10), read(4), read(6)},
         {{2499, {Step::wait, 1ms}}, {2500, {Step::limit}}},
         AtLimit{0, false}},
        {"more read than the pipe held: a leftover writes, so the stream is cut off",
         {ended(500, 10), read(16)},
         {{2500, {Step::limit}}},
         AtLimit{0, true}},
        {"bytes waiting at the limit: cut off",
         {ended(500)},
         {{2500, {Step::limit}}},
         AtLimit{5, true}},
        {"what is read before the end does not count against the leftover",
         {read(1000), ended(500, 3), read(3)},
         {{2500, {Step::limit}}},
         AtLimit{0, false}},
        {"killed after the end: the kill limit comes first",
         {ended(500), killed(700)},
         {{799, {Step::wait, 1ms}}, {800, {Step::limit}}},
         no_limit},
        {"ended after a kill: the kill limit still comes first",
         {killed(500), ended(550)},
         {{599, {Step::wait, 1ms}}, {600, {Step::limit}}},
         no_limit},
        {"killed long after the end: the drain limit came first",
         {ended(500), killed(2400)},
         {{2499, {Step::wait, 1ms}}, {2500, {Step::limit}}},
         no_limit},
        {"a second end seen changes nothing",
         {ended(500, 2), ended(900, 7), read(2)},
         {{2500, {Step::limit}}},
         no_limit},
        {"killed with a leftover owed: the leftover is still read",
         {ended(500, 10), killed(600)},
         {{5000, {Step::read}}},
         no_limit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new drain for each case, since the end, the kill and the byte counts stay with the
        // object.
        OutputDrain drain(kDrainLimit, kKillLimit);
        // Replayed in the order listed, which matters for reads as they carry no time: in
        // {read(1000), ended(500, 3), read(3)} the first 1000 bytes must not use up the 3 owed.
        for (const Event& e : c.events) {
            switch (e.kind) {
                case Event::end:
                    drain.child_ended(at(e.ms), e.bytes);
                    break;
                case Event::kill:
                    drain.killed(at(e.ms));
                    break;
                case Event::read:
                    drain.took(e.bytes);
                    break;
            }
        }
        for (const Check& check : c.checks) {
            SCOPED_TRACE(check.ms);
            const Next got = drain.next(at(check.ms), kLongestWait);
            EXPECT_EQ(got.step, check.next.step);
            // Compared for read and limit steps too; an entry that names no wait expects the
            // default one of Next.
            EXPECT_EQ(got.wait, check.next.wait);
        }
        // An answer of Step::limit changes no state by itself; the drain counts as given up only
        // once give_up() is called.
        EXPECT_FALSE(drain.gave_up());
        if (c.at_limit) {
            drain.give_up(c.at_limit->waiting);
            EXPECT_TRUE(drain.gave_up());
            EXPECT_EQ(drain.cut_off(), c.at_limit->cut_off);
        }
    }
}

// The wait is rounded up: a deadline a fraction of a millisecond away is waited for, never
// turned into a wait of 0 that would spin until it passes.
// What the pipe held at the child's end is the child's; reads never cross into what came
// after it, which a process the child left behind wrote.
TEST(OutputDrain, ReadsStopAtTheEndsPointAndWhatFollowsIsAfterIt) {
    OutputDrain drain(kDrainLimit, kKillLimit);
    EXPECT_EQ(drain.read_size(4096), 4096u) << "the child runs: anything goes";
    EXPECT_FALSE(drain.past_end());
    drain.took(100);
    // The 100 bytes taken earlier must not reduce these 5000, or the later remainder would be 804
    // instead of 904.
    drain.child_ended(at(10), 5000);
    EXPECT_EQ(drain.read_size(4096), 4096u);
    drain.took(4096);
    EXPECT_FALSE(drain.past_end());
    // 5000 - 4096 = 904, so a full buffer is no longer allowed.
    EXPECT_EQ(drain.read_size(4096), 904u) << "only the rest of what was there at the end";
    drain.took(904);
    EXPECT_TRUE(drain.past_end());
    // With nothing owed any more the size is uncapped again; the previous read ended exactly on
    // the boundary, so these bytes all lie after it.
    EXPECT_EQ(drain.read_size(4096), 4096u);

    OutputDrain empty(kDrainLimit, kKillLimit);
    empty.child_ended(at(10), 0);
    EXPECT_TRUE(empty.past_end()) << "nothing was left: whatever comes is after the end";
}

TEST(OutputDrain, AWaitNeverEndsBeforeTheDeadline) {
    OutputDrain drain(kDrainLimit, kKillLimit);
    drain.killed(at(0));
    // 99.7 ms after the kill, 0.3 ms remain of the 100. Cutting that down to whole milliseconds
    // would give 0, so 1 ms is expected.
    const Next next = drain.next(at(100) - 300us, kLongestWait);
    EXPECT_EQ(next, (Next{Step::wait, 1ms}));
}

}  // namespace
}  // namespace qvr
