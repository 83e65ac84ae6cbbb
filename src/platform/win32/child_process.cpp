#include "platform/child_process.h"

#include <atomic>
#include <chrono>
#include <system_error>
#include <vector>

#include "platform/command_interpreter.h"
#include "platform/output_drain.h"
#include "platform/paths.h"
#include "platform/win32/command_line.h"
#include "platform/win32/win32_util.h"

namespace qvr {

namespace {

using win32::Handle;
using win32::throw_win32_error;

// Exit code given to a killed job; with kill() called on a running child, wait() reports
// it as killed.
constexpr UINT kKilledExitCode = 137;

// An anonymous pipe can't be waited on together with the process, so a silent pipe is
// looked at this often (the wait ends at once when the child ends).
constexpr std::chrono::milliseconds kPoll{20};

using Clock = std::chrono::steady_clock;

// PROC_THREAD_ATTRIBUTE_LIST, released on every path.
class AttributeList {
  public:
    explicit AttributeList(DWORD count) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, count, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list_, count, 0, &size)) {
            throw_win32_error(::GetLastError(), "InitializeProcThreadAttributeList");
        }
    }
    ~AttributeList() { ::DeleteProcThreadAttributeList(list_); }
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

  private:
    std::vector<char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

struct ChildProcess::Impl {
    explicit Impl(Clock::duration drain_limit) : drain(drain_limit, KILL_DRAIN_LIMIT) {}

    // Both held until the object goes, so neither the process id nor the job can be reused
    // by something kill() must not touch.
    Handle process;
    Handle job;
    // The read end; touched only by the reading thread, as is the drain but for its kill().
    Handle output;
    OutputDrain drain;
    bool after_end = false;  // what the last read gave came after the child's end
    std::atomic<bool> killed{false};

    // Waits until the pipe holds data or is broken. False once a limit has passed (see
    // output_drain.h): whatever the child started stays in the job, and may hold the pipe
    // open, or keep it full, after the child itself has gone.
    bool wait_for_output() {
        for (;;) {
            DWORD available = 0;
            if (!::PeekNamedPipe(output.get(), nullptr, 0, nullptr, &available, nullptr))
                return true;  // the end, or an error: ReadFile says which
            const auto now = Clock::now();
            if (!drain.ended() && ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
                // Everything the child wrote is in the pipe by now.
                const bool open =
                    ::PeekNamedPipe(output.get(), nullptr, 0, nullptr, &available, nullptr);
                drain.child_ended(now, open ? available : 0);
                if (!open) return true;
            }
            const OutputDrain::Next next = drain.next(now, kPoll);
            if (next.step == OutputDrain::Step::read) return true;
            if (next.step == OutputDrain::Step::limit) {
                drain.give_up(available);
                return false;
            }
            if (available > 0) return true;
            const DWORD nap = static_cast<DWORD>(next.wait.count());
            // The wait ends at once when the child ends.
            if (drain.ended()) {
                ::Sleep(nap);
            } else {
                ::WaitForSingleObject(process.get(), nap);
            }
        }
    }
};

std::shared_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                  const ChildOptions& options) {
    const ErrorStream errors = options.errors;
    if (argv.empty())
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "start: empty argument list");
    // cmd.exe would parse the command line again, by rules no quoting of ours can follow.
    if (runs_through_command_interpreter(argv.front(), PathStyle::windows)) {
        throw std::system_error(std::make_error_code(std::errc::permission_denied),
                                argv.front() + ": " + std::string(kBatchFileRefusal));
    }
    // The program is a path, as on POSIX: no search, relative to the working directory.
    std::wstring command_line = win32::to_utf16(windows_command_line(argv));
    const std::wstring program = win32::to_utf16(argv.front());

    // Created not inheritable; the write end is made inheritable for this one child only.
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, nullptr, 0)) {
        throw_win32_error(::GetLastError(), "CreatePipe");
    }
    Handle output(read_end);
    Handle child_output(write_end);
    if (!::SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        throw_win32_error(::GetLastError(), "SetHandleInformation");
    }

    Handle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job) throw_win32_error(::GetLastError(), "CreateJobObject");
    // What the scanner leaves running in the job (it may hold the pipe after the scanner
    // itself has ended) ends when this object goes, not later.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                   sizeof(limits))) {
        throw_win32_error(::GetLastError(), "SetInformationJobObject");
    }

    // A discarded standard error goes to the null device, so writes to it never fail. (A copy
    // of this handle that another child might inherit meanwhile holds nothing open.)
    Handle null_device;
    HANDLE error_end = write_end;
    if (errors == ErrorStream::discarded) {
        SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
        null_device.reset(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inheritable, OPEN_EXISTING, 0, nullptr));
        if (!null_device) throw_win32_error(::GetLastError(), "open NUL");
        error_end = null_device.get();
    }

    // Only the pipe (and the null device) is inherited, even while other threads hold
    // inheritable handles: any other copy of the write end in a second child would hold the
    // pipe open after ours ends.
    AttributeList attributes(1);
    HANDLE inherited[] = {write_end, error_end};
    const SIZE_T inherited_size = (error_end == write_end ? 1 : 2) * sizeof(HANDLE);
    if (!::UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                     inherited, inherited_size, nullptr, nullptr)) {
        throw_win32_error(::GetLastError(), "UpdateProcThreadAttribute");
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    // The scanner reads no input; a GUI program has no standard input to share anyway.
    startup.StartupInfo.hStdInput = nullptr;
    startup.StartupInfo.hStdOutput = write_end;
    startup.StartupInfo.hStdError = error_end;
    startup.lpAttributeList = attributes.get();

    // Suspended until it is in the job, so whatever it starts lands in the job as well.
    PROCESS_INFORMATION info{};
    const DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT;
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                          nullptr, nullptr, &startup.StartupInfo, &info)) {
        throw_win32_error(::GetLastError(), argv.front());
    }
    Handle process(info.hProcess);
    Handle thread(info.hThread);
    // Our copy of the write end must go, or the pipe never reports its end.
    child_output.reset();

    if (!::AssignProcessToJobObject(job.get(), process.get())) {
        const DWORD error = ::GetLastError();
        ::TerminateProcess(process.get(), kKilledExitCode);
        throw_win32_error(error, "AssignProcessToJobObject");
    }
    if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        const DWORD error = ::GetLastError();
        ::TerminateJobObject(job.get(), kKilledExitCode);
        throw_win32_error(error, "ResumeThread");
    }

    auto impl = std::make_unique<Impl>(options.output_drain_limit);
    impl->process = std::move(process);
    impl->job = std::move(job);
    impl->output = std::move(output);
    return std::shared_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ChildProcess::~ChildProcess() {
    close_output();
    // Never leave a child running that nobody reads from or can kill any more.
    if (::WaitForSingleObject(impl_->process.get(), 0) == WAIT_TIMEOUT) {
        kill();
        ::WaitForSingleObject(impl_->process.get(), INFINITE);
    }
}

std::size_t ChildProcess::read(char* buffer, std::size_t size) {
    if (!impl_->output || impl_->drain.gave_up() || size == 0) return 0;
    const DWORD most = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    for (;;) {
        if (!impl_->wait_for_output()) return 0;
        impl_->after_end = impl_->drain.past_end();
        const auto chunk = static_cast<DWORD>(impl_->drain.read_size(most));
        DWORD n = 0;
        if (!::ReadFile(impl_->output.get(), buffer, chunk, &n, nullptr)) {
            const DWORD error = ::GetLastError();
            // Every write end is closed: the child and everything it started are gone.
            if (error == ERROR_BROKEN_PIPE) return 0;
            throw_win32_error(error, "read from scanner");
        }
        // A zero-byte write by the child arrives as a zero-byte read, not as the end.
        if (n > 0) {
            impl_->drain.took(n);
            return n;
        }
    }
}

bool ChildProcess::output_cut_off() const {
    return impl_->drain.cut_off();
}

bool ChildProcess::output_after_end() const {
    return impl_->after_end;
}

void ChildProcess::close_output() {
    impl_->output.reset();
}

ExitStatus ChildProcess::wait() {
    if (::WaitForSingleObject(impl_->process.get(), INFINITE) == WAIT_FAILED) {
        throw_win32_error(::GetLastError(), "wait for scanner");
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(impl_->process.get(), &code)) {
        throw_win32_error(::GetLastError(), "exit code of scanner");
    }
    ExitStatus status = ExitStatus::exited(code);
    status.killed = impl_->killed.load() && code == kKilledExitCode;
    // What the child left in its job ends with it, now rather than when this object goes.
    ::TerminateJobObject(impl_->job.get(), kKilledExitCode);
    return status;
}

bool ChildProcess::kill() {
    impl_->drain.killed(Clock::now());
    // The job holds only our child and what it started, and its handle stays open until
    // this object goes, so ending it can never reach an unrelated process. After the child
    // has ended this ends at most its leftovers, and a job with none left is no error.
    if (::WaitForSingleObject(impl_->process.get(), 0) == WAIT_TIMEOUT) impl_->killed = true;
    if (::TerminateJobObject(impl_->job.get(), kKilledExitCode)) return true;
    return ::WaitForSingleObject(impl_->process.get(), 0) == WAIT_OBJECT_0;
}

}  // namespace qvr
