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

// How a child is run.
struct ChildOptions {
    static constexpr std::chrono::milliseconds DEFAULT_OUTPUT_DRAIN_LIMIT{2000};

    // How long read() goes on once the child has ended by itself: a process it started that
    // left its group or job may hold the pipe open, or keep it full, for ever. Wall time
    // from when the child was seen ended; what was in the pipe then is read whole all the
    // same, however slowly the caller takes it.
    std::chrono::milliseconds output_drain_limit = DEFAULT_OUTPUT_DRAIN_LIMIT;
    ErrorStream errors = ErrorStream::merged;
};

class ChildProcess {
  public:
    // argv[0] is the program (UTF-8). Throws std::system_error carrying the operating
    // system's reason when the program can't be started (missing, a folder, not executable).
    // On Windows a batch file (see command_interpreter.h) is refused the same way: cmd.exe
    // would read its arguments as commands.
    static std::shared_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                               const ChildOptions& options = {});

    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // How long read() goes on after kill(), whatever a leftover process still writes, so
    // that a Stop ends the reading at once.
    static constexpr std::chrono::milliseconds KILL_DRAIN_LIMIT{100};

    // Reads up to `size` raw bytes of output (merged, unless standard error is discarded);
    // 0 means end of stream, or that the output drain limit (since the child ended) or
    // KILL_DRAIN_LIMIT (since kill()) has passed. Throws std::system_error when reading
    // fails. Called by one thread only.
    std::size_t read(char* buffer, std::size_t size);

    // After read() has returned 0: true when a limit ended the stream while a process the
    // child left behind was writing to it (output was waiting, or arrived after what the
    // pipe held when the child ended): what it wrote may be cut anywhere, and the rest is
    // never read. False at the stream's real end, and when a leftover only held the pipe
    // open. Called by the reading thread.
    bool output_cut_off() const;

    // After a read() that gave bytes: true when they came after the child's end and after
    // everything it had left in the pipe, so a process it left behind wrote them. No read()
    // gives bytes from both sides of that point. Called by the reading thread.
    bool output_after_end() const;

    // Closes the read end of the pipe.
    void close_output();

    // Waits for the child to end and reaps it; returns how it ended. Whatever is still
    // running in the child's process group (POSIX) or job (Windows) is ended with it, so
    // nothing the child left there outlives it. Safe to call more than once, from more than
    // one thread: every call gives the same status.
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
