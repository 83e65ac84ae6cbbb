#pragma once
// A scanner child: started from an argument list without a shell, standard output and
// standard error merged into one pipe (or standard error discarded), in a process group
// (POSIX) or job object (Windows) of its own so that a kill ends the whole tree.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvr {

// How a child ended.
struct ExitStatus {
    enum class Kind { exited, signalled };
    Kind kind = Kind::exited;
    // The exit code (on Windows all 32 bits of it), or the number of the ending signal.
    std::uint32_t code = 0;
    // Ended by this object's kill(): the forced end someone asked for, not a failure of
    // the child's own.
    bool killed = false;

    static ExitStatus exited(std::uint32_t code) { return {Kind::exited, code, false}; }
    static ExitStatus signalled(std::uint32_t signal) { return {Kind::signalled, signal, false}; }
    bool success() const { return kind == Kind::exited && code == 0; }
    bool operator==(const ExitStatus&) const = default;
};

// Where the child's standard error goes.
enum class ErrorStream {
    merged,     // into the one pipe with standard output, in the order written
    discarded,  // to the null device: read() gives standard output alone
};

class ChildProcess {
  public:
    // argv[0] is the program (UTF-8). Throws std::system_error carrying the operating
    // system's reason when the program can't be started (missing, a folder, not executable).
    // On Windows a batch file (see command_interpreter.h) is refused the same way: cmd.exe
    // would read its arguments as commands.
    static std::shared_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                               ErrorStream errors = ErrorStream::merged);

    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // How long read() waits for the end of the output once the child has ended (by itself
    // or killed): a process it started that left its group or job may hold the pipe open
    // for ever. Only time spent waiting in read() counts, not the caller's own work.
    static constexpr std::chrono::milliseconds OUTPUT_DRAIN_LIMIT{2000};

    // Reads up to `size` raw bytes of output (merged, unless standard error is discarded); 0 means end of stream, or that
    // OUTPUT_DRAIN_LIMIT has been spent waiting for it since the child ended.
    // Throws std::system_error when reading fails. Called by one thread only.
    std::size_t read(char* buffer, std::size_t size);

    // Closes the read end of the pipe.
    void close_output();

    // Waits for the child to end and reaps it; returns how it ended. Safe to call more
    // than once, from more than one thread: every call gives the same status.
    ExitStatus wait();

    // Forced end of the child and its process group / job. Safe from any thread at any
    // moment, also while another thread is blocked in read() or wait(); never signals a
    // child that has already been reaped. Returns true when the child is ended or had
    // already ended, false when the kill failed.
    bool kill();

    struct Impl;

  private:
    explicit ChildProcess(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvr
