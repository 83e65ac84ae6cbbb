#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/output_drain.h"

extern char** environ;

namespace qvr {

namespace {

[[noreturn]] void throw_errno(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Both ends close-on-exec, so no other child (ours or anyone's) inherits the pipe and
// keeps it open after our child has ended.
void make_pipe(int fds[2]) {
#ifdef __APPLE__
    if (::pipe(fds) != 0) throw_errno(errno, "pipe");
    for (int i = 0; i < 2; ++i) ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
#else
    if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno(errno, "pipe");
#endif
}

// posix_spawn's attribute and file-action objects, released on every path.
struct SpawnSetup {
    posix_spawnattr_t attr{};
    posix_spawn_file_actions_t actions{};
    bool have_attr = false;
    bool have_actions = false;

    ~SpawnSetup() {
        if (have_actions) posix_spawn_file_actions_destroy(&actions);
        if (have_attr) posix_spawnattr_destroy(&attr);
    }
};

void check(int result, const char* what) {
    if (result != 0) throw_errno(result, what);
}

// While the child runs, how often a silent pipe's reader looks whether it has ended.
constexpr std::chrono::milliseconds kEndCheck{50};
// The same where the system wakes the reader at the child's end (a pidfd): only a guard.
constexpr std::chrono::milliseconds kEndCheckWoken{1000};

// A descriptor that becomes readable when the child ends, or -1 where the system has none.
// Asked while the child is unreaped, so its pid can't have been reused.
int open_end_watch(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return fd >= 0 ? static_cast<int>(fd) : -1;
#else
    (void)pid;
    return -1;
#endif
}

using Clock = std::chrono::steady_clock;

}  // namespace

struct ChildProcess::Impl {
    explicit Impl(Clock::duration drain_limit) : drain(drain_limit, KILL_DRAIN_LIMIT) {}
    ~Impl() {
        if (end_fd >= 0) ::close(end_fd);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    pid_t pid = -1;
    int end_fd = -1;  // readable once the child has ended (open_end_watch), or -1
    // The read end; touched only by the reading thread, as is the drain but for its kill().
    int out_fd = -1;
    OutputDrain drain;
    bool after_end = false;  // what the last read gave came after the child's end

    std::mutex mutex;  // guards the three below, so kill() never signals a reaped pid
    bool reaped = false;
    bool kill_sent = false;  // kill() signalled the child while it was ours to signal
    ExitStatus status;

    // Whether the child has ended, without reaping it.
    bool has_ended() {
        std::lock_guard lock(mutex);
        if (reaped) return true;
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return errno == ECHILD;  // reaped behind our back
        return info.si_pid == pid;
    }

    std::size_t bytes_waiting() const {
        int n = 0;
        if (::ioctl(out_fd, FIONREAD, &n) != 0 || n < 0) return 0;
        return static_cast<std::size_t>(n);
    }

    // Waits until the pipe can be read (data, its end or an error). False once a limit has
    // passed (see output_drain.h).
    bool wait_for_output() {
        for (;;) {
            const auto now = Clock::now();
            if (!drain.ended() && has_ended()) drain.child_ended(now, bytes_waiting());
            // A silent scanner then costs no wake-ups: its end (or our kill's) wakes the poll.
            const bool end_wakes = end_fd >= 0 && !drain.ended();
            const OutputDrain::Next next = drain.next(now, end_wakes ? kEndCheckWoken : kEndCheck);
            if (next.step == OutputDrain::Step::read) return true;
            if (next.step == OutputDrain::Step::limit) return at_limit();
            pollfd watch[2] = {{out_fd, POLLIN, 0}, {end_fd, POLLIN, 0}};
            const int ready = ::poll(watch, end_wakes ? 2 : 1, static_cast<int>(next.wait.count()));
            if (ready > 0 && watch[0].revents != 0) return true;
            if (ready < 0 && errno != EINTR) throw_errno(errno, "wait for scanner output");
        }
    }

    // At a limit: true when the stream has reached its real end anyway (read() then says
    // so), else the stream ends here.
    bool at_limit() {
        pollfd watch{out_fd, POLLIN, 0};
        const std::size_t waiting = bytes_waiting();
        if (::poll(&watch, 1, 0) > 0 && waiting == 0) return true;  // every writer is gone
        drain.give_up(waiting);
        return false;
    }
};

namespace {

// The status waitid() reported; SIGKILL after our own kill() is the end we asked for.
ExitStatus status_of(const siginfo_t& info, bool kill_sent) {
    if (info.si_code == CLD_EXITED)
        return ExitStatus::exited(static_cast<std::uint32_t>(info.si_status));
    ExitStatus status = ExitStatus::signalled(static_cast<std::uint32_t>(info.si_status));
    status.killed = kill_sent && info.si_status == SIGKILL;
    return status;
}

}  // namespace

std::shared_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                  const ChildOptions& options) {
    const ErrorStream errors = options.errors;
    if (argv.empty()) throw_errno(EINVAL, "start: empty argument list");

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    int fds[2];
    make_pipe(fds);

    SpawnSetup setup;
    int error = posix_spawnattr_init(&setup.attr);
    if (error == 0) {
        setup.have_attr = true;
        error = posix_spawn_file_actions_init(&setup.actions);
    }
    if (error != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw_errno(error, "posix_spawn setup");
    }
    setup.have_actions = true;

    try {
        // A process group of its own: kill() then reaches whatever the child starts too.
        check(posix_spawnattr_setpgroup(&setup.attr, 0), "posix_spawnattr_setpgroup");
        // Start from a clean signal state whatever this thread had blocked or ignored.
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        check(posix_spawnattr_setsigmask(&setup.attr, &none), "posix_spawnattr_setsigmask");
        check(posix_spawnattr_setsigdefault(&setup.attr, &defaults),
              "posix_spawnattr_setsigdefault");
        check(posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                        POSIX_SPAWN_SETSIGDEF),
              "posix_spawnattr_setflags");
        // Standard output and standard error share one pipe, so their writes stay in order;
        // a discarded standard error still has somewhere to go, so writes to it never fail.
        check(posix_spawn_file_actions_adddup2(&setup.actions, fds[1], STDOUT_FILENO),
              "posix_spawn_file_actions_adddup2");
        if (errors == ErrorStream::merged) {
            check(posix_spawn_file_actions_adddup2(&setup.actions, fds[1], STDERR_FILENO),
                  "posix_spawn_file_actions_adddup2");
        } else {
            check(posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null",
                                                   O_WRONLY, 0),
                  "posix_spawn_file_actions_addopen");
        }
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }

    // No PATH search: the program is a path, relative ones to the working directory.
    // The C library reports a failed exec (missing, a folder, not executable) here.
    pid_t pid = -1;
    error = posix_spawn(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
    ::close(fds[1]);
    if (error != 0) {
        ::close(fds[0]);
        throw_errno(error, argv[0].c_str());
    }

    auto impl = std::make_unique<Impl>(options.output_drain_limit);
    impl->pid = pid;
    impl->out_fd = fds[0];
    impl->end_fd = open_end_watch(pid);
    return std::shared_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ChildProcess::~ChildProcess() {
    close_output();
    bool reaped;
    {
        std::lock_guard lock(impl_->mutex);
        reaped = impl_->reaped;
    }
    // Never leave a zombie, nor a child nobody will read from.
    if (!reaped) {
        try {
            kill();
            wait();
        } catch (const std::system_error&) {
            // Reaped behind our back (someone waited for any child): nothing is left.
        }
    }
}

std::size_t ChildProcess::read(char* buffer, std::size_t size) {
    if (impl_->out_fd < 0 || impl_->drain.gave_up()) return 0;
    for (;;) {
        if (!impl_->wait_for_output()) return 0;
        impl_->after_end = impl_->drain.past_end();
        const ssize_t n = ::read(impl_->out_fd, buffer, impl_->drain.read_size(size));
        if (n >= 0) {
            impl_->drain.took(static_cast<std::size_t>(n));
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) throw_errno(errno, "read from scanner");
    }
}

bool ChildProcess::output_cut_off() const {
    return impl_->drain.cut_off();
}

bool ChildProcess::output_after_end() const {
    return impl_->after_end;
}

void ChildProcess::close_output() {
    if (impl_->out_fd >= 0) {
        ::close(impl_->out_fd);
        impl_->out_fd = -1;
    }
}

ExitStatus ChildProcess::wait() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->reaped) return impl_->status;
    }
    // Wait without reaping: the pid stays ours (a zombie) so a concurrent kill() can't hit
    // a recycled pid. The reaping itself happens under the lock kill() takes.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(impl_->pid), &info, WEXITED | WNOWAIT) != 0) {
        const int error = errno;
        if (error == EINTR) continue;
        // ECHILD: another wait() reaped it meanwhile.
        std::lock_guard lock(impl_->mutex);
        if (impl_->reaped) return impl_->status;
        throw_errno(error, "wait for scanner");
    }

    std::lock_guard lock(impl_->mutex);
    if (!impl_->reaped) {
        // What the child left in its group ends with it, as a job object's leftovers do.
        // Sent before the reaping: until then the group id, the child's pid, can't be reused.
        ::kill(-impl_->pid, SIGKILL);
        int ignored = 0;
        while (::waitpid(impl_->pid, &ignored, 0) < 0 && errno == EINTR) {
        }
        impl_->reaped = true;
        impl_->status = status_of(info, impl_->kill_sent);
    }
    return impl_->status;
}

bool ChildProcess::kill() {
    impl_->drain.killed(Clock::now());
    std::lock_guard lock(impl_->mutex);
    if (impl_->reaped) return true;
    // The group id is the child's pid, which can't be reused while the child is unreaped.
    if (::kill(-impl_->pid, SIGKILL) == 0) {
        impl_->kill_sent = true;
        return true;
    }
    return errno == ESRCH;
}

}  // namespace qvr
