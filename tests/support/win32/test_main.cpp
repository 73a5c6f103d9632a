// GoogleTest's main for the Windows test programs, run so that no other thread is left when the
// process exits.
// On Windows GoogleTest gives each thread that touches its per-thread state (SCOPED_TRACE, a
// reported failure) a helper thread, started at idle priority, that waits for that thread to end.
// The main thread's helper would still be there at exit, often not yet done starting, and Wine 8
// sometimes crashes killing such a thread (SIGSEGV in its signal handling): the process fails
// after every test passed. So the tests run on a thread of their own; when it ends, its helper
// ends too, and main waits for every other thread of the process before it returns.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

namespace {

struct TestRun {
    int argc;
    char** argv;
    int result;
};

DWORD WINAPI RunTests(void* parameter) {
    auto* run = static_cast<TestRun*>(parameter);
    testing::InitGoogleTest(&run->argc, run->argv);
    run->result = RUN_ALL_TESTS();
    return 0;
}

// The id of a thread of this process other than the caller, or 0 if there is none.
DWORD OtherThread() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    DWORD other = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more && !other; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId() && entry.th32ThreadID != GetCurrentThreadId()) {
            other = entry.th32ThreadID;
        }
    }
    CloseHandle(snapshot);
    return other;
}

// Waits until the caller is the process's only thread, for at most `limitMs` (a thread a test
// left running is that test's fault, not a reason to hang).
void WaitForOtherThreads(DWORD limitMs) {
    const ULONGLONG deadline = GetTickCount64() + limitMs;
    for (DWORD id; (id = OtherThread()) != 0;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return;
        if (HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id)) {
            WaitForSingleObject(thread, static_cast<DWORD>(deadline - now));
            CloseHandle(thread);
        } else {
            Sleep(1);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    TestRun run{argc, argv, 1};
    HANDLE tests = CreateThread(nullptr, 0, RunTests, &run, 0, nullptr);
    if (!tests) {
        RunTests(&run);
        return run.result;
    }
    WaitForSingleObject(tests, INFINITE);
    CloseHandle(tests);
    WaitForOtherThreads(5000);
    return run.result;
}
