// The plug-ins' audio path is real-time safe: connect_port and run, in every mode, allocate
// nothing, take no lock and make no system call. The test program stands in for the C
// library's allocator and lock entry points (the modules bind to the program's definitions
// first) and counts the calls made while it watches; the watched steps run in a child process
// under a seccomp filter that traps every system call, so a call from anywhere, inside the C
// library too, is counted. Built only without sanitizers, whose runtimes own these functions.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

#include "format_plugin.h"

namespace {

// What the child saw, in memory shared with the parent.
struct Report {
    int allocations = 0, locks = 0, systemCalls = 0;
    int firstSystemCall = -1;
    int firstStep = -1;  // the step of the first call of any of the three
    bool finished = false;
};

Report* g_report = nullptr;
volatile bool g_watching = false;
volatile int g_step = 0;

void Count(int Report::*counter) {
    if (!g_watching || !g_report) return;
    ++(g_report->*counter);
    if (g_report->firstStep < 0) g_report->firstStep = g_step;
}

template <typename F>
F Next(F& cache, const char* name) {
    if (!cache) cache = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    return cache;
}

}  // namespace

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n) {
    Count(&Report::allocations);
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
    Count(&Report::allocations);
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
    Count(&Report::allocations);
    return __libc_realloc(p, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
    Count(&Report::allocations);
    return __libc_memalign(alignment, n);
}
void* memalign(std::size_t alignment, std::size_t n) {
    Count(&Report::allocations);
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** p, std::size_t alignment, std::size_t n) {
    Count(&Report::allocations);
    *p = __libc_memalign(alignment, n);
    return *p || n == 0 ? 0 : ENOMEM;
}
void free(void* p) {
    if (p) Count(&Report::allocations);
    __libc_free(p);
}

// Each lock entry point counted, then passed on to the C library's.
#define POLFLIP_COUNTED_LOCK(name, Object)     \
    int name(Object* o) {                      \
        static int (*next)(Object*) = nullptr; \
        Count(&Report::locks);                 \
        return Next(next, #name)(o);           \
    }
POLFLIP_COUNTED_LOCK(pthread_mutex_lock, pthread_mutex_t)
POLFLIP_COUNTED_LOCK(pthread_mutex_trylock, pthread_mutex_t)
POLFLIP_COUNTED_LOCK(pthread_rwlock_rdlock, pthread_rwlock_t)
POLFLIP_COUNTED_LOCK(pthread_rwlock_wrlock, pthread_rwlock_t)
POLFLIP_COUNTED_LOCK(pthread_spin_lock, pthread_spinlock_t)
POLFLIP_COUNTED_LOCK(sem_wait, sem_t)
#undef POLFLIP_COUNTED_LOCK
}

namespace polflip::test {
namespace {

void OnTrappedSystemCall(int, siginfo_t* info, void*) {
    if (g_report->firstSystemCall < 0) g_report->firstSystemCall = info->si_syscall;
    Count(&Report::systemCalls);
}

// From here on every system call but exit_group (and the return from the trap's handler)
// raises SIGSYS instead of running.
bool TrapSystemCalls() {
    struct sigaction action = {};
    action.sa_sigaction = OnTrappedSystemCall;
    action.sa_flags = SA_SIGINFO;
    if (sigaction(SIGSYS, &action, nullptr) != 0) return false;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit_group, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rt_sigreturn, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Runs `steps` in a child process, watched: each step sets g_step first.
Report Watched(const std::function<void()>& steps) {
    void* shared = mmap(nullptr, sizeof(Report), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        ADD_FAILURE() << "mmap: " << std::strerror(errno);
        return {};
    }
    auto* report = new (shared) Report;
    const pid_t child = fork();
    if (child == 0) {
        g_report = report;
        if (!TrapSystemCalls()) _exit(2);
        g_watching = true;
        steps();
        g_watching = false;
        report->finished = true;
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const Report seen = *report;
    munmap(shared, sizeof(Report));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && seen.finished)
        << "the watched child did not finish (status " << status << ")";
    return seen;
}

// The check itself works: a step that allocates, locks and calls the system is seen for each.
TEST(RealTime, TheWatchSeesAnAllocationALockAndASystemCall) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    const struct {
        const char* what;
        std::function<void()> step;
        int Report::*counter;
    } cases[] = {
        {"malloc",
         [] {
             void* volatile p = malloc(16);
             free(p);
         },
         &Report::allocations},
        {"new", [] { delete new std::vector<float>(64); }, &Report::allocations},
        {"mutex",
         [&] {
             pthread_mutex_lock(&mutex);
             pthread_mutex_unlock(&mutex);
         },
         &Report::locks},
        {"getpid", [] { syscall(SYS_getpid); }, &Report::systemCalls},
        {"write", [] { (void)!write(2, "", 0); }, &Report::systemCalls},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Report seen = Watched([&] {
            g_step = 7;
            c.step();
        });
        EXPECT_GT(seen.*c.counter, 0);
        EXPECT_EQ(seen.firstStep, 7);
    }
}

// Every mode a host can put the plug-ins in, through connect_port and run: block lengths 0, 1,
// odd, long and longer than the cross-wired path's chunk; held, changing and turned-round
// toggles; the first run after activation; bypass on, off and changing (LV2); delays held,
// started, changed and ended while running; separate, in place and cross-wired buffers.
TEST(RealTime, RunAllocatesNothingLocksNothingAndCallsNoSystemFunction) {
    struct Wiring {
        const char* name;
        int in[2], out[2];
    };
    const Wiring wirings[] = {{"separate", {0, 1}, {2, 3}},
                              {"in place", {0, 1}, {0, 1}},
                              {"swapped", {0, 1}, {1, 0}},
                              {"one output", {0, 1}, {1, 1}}};
    const std::uint32_t blocks[] = {0, 1, 64, 37, 1024, 8192, 3};
    for (Format format : {Format::Lv2, Format::Ladspa}) {
        for (std::uint32_t channels : {2u, 1u}) {
            for (const Wiring& w : wirings) {
                if (channels == 1 && w.in[0] != w.out[0] && w.out[0] != 2) continue;
                SCOPED_TRACE(::testing::Message()
                             << (format == Format::Lv2 ? "LV2 " : "LADSPA ") << channels << " channels, " << w.name);
                auto plugin = Instantiate(format, channels);
                ASSERT_TRUE(plugin);
                const Ports ports{channels, format};
                std::vector<std::vector<float>> buffers(4, std::vector<float>(8192, 0.25f));
                float toggle[2] = {}, enabled = 1, delay[2] = {};
                for (std::uint32_t c = 0; c < channels; ++c) {
                    plugin->Connect(ports.toggle(c), &toggle[c]);
                    plugin->Connect(ports.delay(c), &delay[c]);
                }
                if (format == Format::Lv2) plugin->Connect(ports.enabled(), &enabled);
                plugin->Activate();
                // Each step: the toggles, enabled value and delays, then one block of each length.
                const struct {
                    float left, right, enabled, delay;
                } steps[] = {{1, 0, 1, 0},   {1, 0, 1, 0},    {0, 1, 1, 0},
                             {1, 1, 1, 0},   {1, 1, 0, 0},    {1, 1, 1, 0},
                             {0, 0, 1, 0},   {1, 1, 1, 0},    {std::nanf(""), 2, 1, 0},
                             {0, 0, 0, 0},   {1, 0, 1, 300},  {1, 0, 1, 300},
                             {0, 1, 0, 960}, {1, 1, 1, 1e9f}, {1, 0, 1, 0}};
                const Report seen = Watched([&] {
                    for (std::size_t s = 0; s < std::size(steps); ++s) {
                        g_step = int(s);
                        toggle[0] = steps[s].left;
                        toggle[1] = steps[s].right;
                        enabled = steps[s].enabled;
                        delay[0] = steps[s].delay;
                        delay[1] = steps[s].delay / 3;
                        for (std::uint32_t n : blocks) {
                            for (std::uint32_t c = 0; c < channels; ++c) {
                                plugin->Connect(ports.in(c), buffers[w.in[c]].data());
                                plugin->Connect(ports.out(c), buffers[w.out[c]].data());
                            }
                            plugin->Run(n);
                        }
                    }
                });
                EXPECT_EQ(seen.allocations, 0) << "first in step " << seen.firstStep;
                EXPECT_EQ(seen.locks, 0) << "first in step " << seen.firstStep;
                EXPECT_EQ(seen.systemCalls, 0) << "first: " << seen.firstSystemCall << ", in step " << seen.firstStep;
            }
        }
    }
}

}  // namespace
}  // namespace polflip::test
