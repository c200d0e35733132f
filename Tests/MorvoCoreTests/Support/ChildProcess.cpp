/*
 * Forks children for tests. runChild runs a function and reports how the child ended; runTraced
 * does the same under ptrace, stopping at system calls and handing each stop to a callback that
 * may kill the child. Two seccomp BPF programs are built here. traceFileChanges is installed by a
 * traced child on itself so that only calls which may change files reach the tracer, and
 * refuseSyscalls makes matching calls fail with a chosen errno. Both pass through installFilter
 * and allow every call whose architecture differs from kArch. The mount helpers give a process its
 * own private mount namespace to mount in.
 */
#include "Support/ChildProcess.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace morvo::test {

namespace {

// Runs body in the child and exits with its result; if body throws, the code stays 125. _exit
// skips the atexit handlers and static destructors inherited from the test binary, so the flush is
// what keeps buffered output.
[[noreturn]] void endChild(const std::function<int()>& body) {
    int code = 125;
    try {
        code = body();
    } catch (...) {
    }
    std::fflush(nullptr);  // what the child printed (test failures among it) must not be lost
    ::_exit(code);
}

// Waits for `pid` to end; fills `end` from its status.
void reap(pid_t pid, ChildEnd& end) {
    int status = 0;
    for (;;) {
        // Retries on EINTR; any other waitpid failure returns with end left at its defaults (not
        // exited, signal 0).
        if (::waitpid(pid, &status, 0) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (WIFEXITED(status)) {
            end.exited = true;
            end.code = WEXITSTATUS(status);
            return;
        }
        if (WIFSIGNALED(status)) {
            end.signal = WTERMSIG(status);
            return;
        }
    }
}

}  // namespace

ChildEnd runChild(const std::function<int()>& body) {
    ChildEnd end;
    // Flushing before fork keeps stdio buffers from being inherited and then written twice, once
    // by each process.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    // A failed fork returns the default ChildEnd: not exited, code -1.
    if (pid < 0) return end;
    if (pid == 0) endChild(body);
    reap(pid, end);
    return end;
}

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
// On other architectures kArch is 0 and installFilter refuses, so tracing ends as kChildSkipped
// and refuseSyscalls returns false.
constexpr std::uint32_t kArch = 0;
#endif

bool installFilter(std::vector<sock_filter>& program) {
    if (kArch == 0) return false;
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // PR_SET_NO_NEW_PRIVS must be set before an unprivileged process may install a seccomp filter.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Hands the calls that may change a file system to the tracer; lets every other call run.
bool traceFileChanges() {
    std::vector<long> changes{SYS_write,     SYS_pwrite64,  SYS_writev,   SYS_pwritev, SYS_linkat,
                              SYS_renameat2, SYS_unlinkat,  SYS_mkdirat,  SYS_fsync,   SYS_fdatasync,
                              SYS_ftruncate, SYS_fallocate, SYS_symlinkat};
#ifdef SYS_rename
    changes.insert(changes.end(),
                   {SYS_rename, SYS_renameat, SYS_link, SYS_unlink, SYS_rmdir, SYS_mkdir, SYS_symlink, SYS_creat});
#endif
    // O_TMPFILE contains the O_DIRECTORY bit, so that bit is masked out; otherwise every directory
    // open would test as creating.
    const std::uint32_t creating = O_CREAT | O_TRUNC | (O_TMPFILE & ~O_DIRECTORY);
    // If the call's arch is not kArch, allow it; otherwise load the syscall number for the
    // comparisons that follow.
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (long number : changes) {
        // On a match, fall into RET_TRACE; otherwise skip over it to the next comparison.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
    }
    // An open changes nothing unless it may create or truncate.
    std::vector<std::pair<long, std::uint32_t>> opens{{SYS_openat, 2}};
#ifdef SYS_open
    opens.push_back({SYS_open, 1});
#endif
    // For each open call: on a mismatch, skip 3 instructions to the reload. On a match, load the
    // low 32 bits of the flags argument (argument 2 for openat, 1 for open) and trace if any
    // creating bit is set. Otherwise, reload the number so later checks and the final allow see
    // it.
    for (const auto& [number, flags] : opens) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 3));
        program.push_back(
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * flags)));
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, creating, 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return installFilter(program);
}

}  // namespace

ChildEnd runTraced(const std::function<int()>& body, const std::function<bool(const SyscallStop&)>& atStop,
                   Tracing tracing) {
    ChildEnd end;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return end;
    if (pid == 0) {
        // TRACEME and then SIGSTOP halt the child before body runs, so the parent can set ptrace
        // options first; a TRACEME failure ends the child as skipped.
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(kChildSkipped);
        ::raise(SIGSTOP);
        // The filter is installed after the stop, since PTRACE_O_TRACESECCOMP must be in place
        // before any RET_TRACE fires.
        if (tracing == Tracing::fileChanges && !traceFileChanges()) ::_exit(kChildSkipped);
        endChild(body);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // If the first event is not a stop, tracing never began; only an exit status is recorded.
    if (!WIFSTOPPED(status)) {
        if (WIFEXITED(status)) end.exited = true, end.code = WEXITSTATUS(status);
        return end;
    }
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             PTRACE_O_EXITKILL | (tracing == Tracing::everyCall ? PTRACE_O_TRACESYSGOOD : PTRACE_O_TRACESECCOMP));
    // In everyCall mode, PTRACE_SYSCALL stops at each entry and exit, and TRACESYSGOOD marks those
    // stops as SIGTRAP|0x80. In fileChanges mode, PTRACE_CONT stops only at seccomp events from
    // RET_TRACE. EXITKILL kills the child if the tracer exits.
    const int resume = tracing == Tracing::everyCall ? PTRACE_SYSCALL : PTRACE_CONT;
    long index = 0, lastNumber = -1;
    // A signal the child received, passed back on the next resume; zero passes none.
    int deliver = 0;
    for (;;) {
        ::ptrace(static_cast<__ptrace_request>(resume), pid, nullptr,
                 reinterpret_cast<void*>(static_cast<long>(deliver)));
        deliver = 0;
        if (::waitpid(pid, &status, 0) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (WIFEXITED(status)) {
            end.exited = true;
            end.code = WEXITSTATUS(status);
            break;
        }
        if (WIFSIGNALED(status)) {
            end.signal = WTERMSIG(status);
            break;
        }
        if (!WIFSTOPPED(status)) continue;
        // A seccomp event shows as status >> 8 equal to SIGTRAP with PTRACE_EVENT_SECCOMP in the
        // next byte.
        const bool syscallStop = tracing == Tracing::everyCall ? WSTOPSIG(status) == (SIGTRAP | 0x80)
                                                               : status >> 8 == (SIGTRAP | (PTRACE_EVENT_SECCOMP << 8));
        if (!syscallStop) {
            if (WSTOPSIG(status) != SIGTRAP) deliver = WSTOPSIG(status);  // a signal of the child's own: passed on
            continue;
        }
        __ptrace_syscall_info info{};
        // PTRACE_GET_SYSCALL_INFO returns the bytes written, so zero or less gives no usable info
        // and the stop is skipped.
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) continue;
        SyscallStop stop;
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY || info.op == PTRACE_SYSCALL_INFO_SECCOMP) {
            const auto& call = info.op == PTRACE_SYSCALL_INFO_ENTRY ? info.entry.nr : info.seccomp.nr;
            const auto* args = info.op == PTRACE_SYSCALL_INFO_ENTRY ? info.entry.args : info.seccomp.args;
            stop.entry = true;
            // lastNumber remembers the entered call because an exit stop carries only the result;
            // index counts entries, so an exit shares its entry's index.
            stop.number = lastNumber = static_cast<long>(call);
            for (int i = 0; i < 6; ++i) stop.args[i] = args[i];
            ++index;
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
            stop.entry = false;
            stop.number = lastNumber;
            stop.result = info.exit.rval;
        } else {
            continue;
        }
        stop.index = index;
        // A false return kills the child while it is still stopped, so at an entry the call never
        // runs; reap then records the signal.
        if (!atStop(stop)) {
            ::kill(pid, SIGKILL);
            reap(pid, end);
            break;
        }
    }
    // Counts every entry seen, including when the child was killed early.
    end.syscalls = index;
    return end;
}

bool refuseSyscalls(const std::vector<SyscallRefusal>& refusals) {
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // One block per refusal, each ending in its answer; a mismatch jumps to the next block.
    for (const SyscallRefusal& r : refusals) {
        // The jump offsets are left at 0 and patched below, once the block's length is known.
        std::vector<sock_filter> block{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                                       BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(r.number), 0, 0)};
        if (r.argument >= 0) {
            // The 64-bit argument is compared as two 32-bit words, each masked and then matched.
            // For example, mask 0x3 with value 0x1 tests the low two bits of the low word, while
            // the high word compares 0 with 0.
            const std::uint32_t offset = offsetof(seccomp_data, args) + 8 * static_cast<std::uint32_t>(r.argument);
            for (std::uint32_t half = 0; half < 2; ++half) {  // little-endian: the low word first
                const auto mask = static_cast<std::uint32_t>(r.mask >> (32 * half));
                const auto value = static_cast<std::uint32_t>(r.value >> (32 * half));
                block.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset + 4 * half));
                block.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, mask));
                block.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 0));
            }
        }
        // The errno is cut to 16 bits, the width of SECCOMP_RET_ERRNO's data field.
        block.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(r.error) & 0xffff)));
        const std::size_t last = block.size() - 1;
        // Every false branch is pointed at the instruction after the block's RET, that is, the
        // next block: from index i, jf = last - i lands on last + 1. For example, in load, jeq,
        // ret, the jeq at index 1 gets jf = 1.
        for (std::size_t i = 0; i < last; ++i)
            if (BPF_CLASS(block[i].code) == BPF_JMP) block[i].jf = static_cast<std::uint8_t>(last - i);
        program.insert(program.end(), block.begin(), block.end());
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return installFilter(program);
}

bool privateMounts() {
    // Making "/" recursively private after unshare keeps mounts made here from propagating back to
    // the parent's namespace.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool mountTmpfs(const std::string& folder, const std::string& options, bool readOnly) {
    return ::mount("tmpfs", folder.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) == 0;
}

// A ramfs whose source is "usbdisk", the pairing the shown-trash cases treat as a user's own
// volume.
bool mountDisk(const std::string& folder) { return ::mount("usbdisk", folder.c_str(), "ramfs", 0, nullptr) == 0; }

}  // namespace morvo::test
