// The command line, the log writers, the fatal path, the signal handlers,
// the process set-up, the wait-delay helper, the font authorization block
// and the allocator's rules.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "os/utilities.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "core_services.h"
#include "os/allocation.h"

// Huge allocation requests must fail by returning null under the address
// sanitizer too, as they do with the C library.
extern "C" const char* __asan_default_options() {
    // The sanitizer's runtime looks this hook up by name when it starts. In a build without the
    // sanitizer nothing calls it, and the C library's own null result stands.
    return "allocator_may_return_null=1";
}

namespace {

// Runs body in a child process with standard error captured; answers the
// child's exit status and what it wrote.
struct ChildResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string stderrText;
};

// A pipe carries the child's standard error back. A body that returns gives status 0, one that
// ends the process gives its own status, so a test of a fatal call can tell that the call did not
// come back.
template <typename Body>
ChildResult RunInChild(Body body) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        dup2(pipefd[1], STDERR_FILENO);
        close(pipefd[1]);
        body();
        // Not exit(): the child must not run the exit handlers or flush the stdio buffers it
        // copied from the test process.
        _exit(0);
    }
    // The parent has to drop its own copy of the write end, or the read loop below would never see
    // the end of the pipe.
    close(pipefd[1]);
    ChildResult result;
    char chunk[4096];
    ssize_t n;
    while ((n = read(pipefd[0], chunk, sizeof chunk)) > 0) result.stderrText.append(chunk, static_cast<size_t>(n));
    close(pipefd[0]);
    // The pipe is drained before the wait. The other way round, a child that wrote more than the
    // pipe holds would block while the parent waited for it.
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

// What a call writes to standard error in this process.
template <typename Body>
std::string CaptureStderr(Body body) {
    // Text already buffered goes to the real standard error first, so that it does not land in the
    // captured file.
    std::fflush(stderr);
    char path[] = "/tmp/os_utils_test_XXXXXX";
    const int file = mkstemp(path);
    const int saved = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    body();
    // The body's buffered text must reach the file before descriptor 2 is pointed back.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    // Descriptor 2 was a duplicate of this one and shared its offset, which now stands behind the
    // text written. Without the rewind the read would find nothing.
    lseek(file, 0, SEEK_SET);
    char chunk[4096];
    ssize_t n;
    while ((n = read(file, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
    close(file);
    unlink(path);
    return text;
}

// ---- Command line ------------------------------------------------------------------

TEST(OsUtils, CommandLineSetsPathsFromTheProgramDirectory) {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string here = std::string(cwd) + "/";
    // Longer than both cuts expected below, 1023 characters for the font path and 1024 for the
    // display file.
    const std::string longValue(3000, 'v');

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string fontPath, rgbPath, displayFile;
    };
    // The expected values stand in the order font path, colour path, display file. With
    // "/b/qzgfxsvr" the directory part "/b/" is kept and "qzdata/qzrgb" put behind it. A directory
    // of 2000 characters fills the 1023 by itself, so nothing of the appended name is left.
    const Case cases[] = {
        {"defaults next to the program",
         {"/opt/srv/bin/qzgfxsvr"},
         "/opt/srv/bin/qzfonts/all_pcf",
         "/opt/srv/bin/qzdata/qzrgb",
         ""},
        {"no directory: the working directory", {"qzgfxsvr"}, here + "qzfonts/all_pcf", here + "qzdata/qzrgb", ""},
        {"backslash directory", {"c:\\srv\\qzgfxsvr"}, "c:\\srv\\qzfonts/all_pcf", "c:\\srv\\qzdata/qzrgb", ""},
        {"three options", {"/b/qzgfxsvr", "-fp", "/f", "-rgb", "/r", "-file", "/d"}, "/f", "/r", "/d"},
        {"the last of two wins", {"/b/qzgfxsvr", "-fp", "/one", "-fp", "/two"}, "/two", "/b/qzdata/qzrgb", ""},
        {"unknown argument consumes nothing", {"/b/qzgfxsvr", "-ac", "-fp", "/f"}, "/f", "/b/qzdata/qzrgb", ""},
        {"an option without a value is ignored", {"/b/qzgfxsvr", "-file"}, "/b/qzfonts/all_pcf", "/b/qzdata/qzrgb", ""},
        {"over-long values are cut",
         {"/b/qzgfxsvr", "-fp", longValue, "-file", longValue},
         std::string(1023, 'v'),
         "/b/qzdata/qzrgb",
         std::string(1024, 'v')},
        {"over-long program directory is cut",
         {std::string(2000, 'd') + "/qzgfxsvr"},
         std::string(1023, 'd'),
         std::string(1023, 'd'),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char*> argv;
        // The pointers lead into the strings of the case table, which outlives the call. The
        // closing null is not counted in the argument count passed below.
        for (const std::string& arg : c.args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        PathBlock block;
        std::memset(&block, 'x', sizeof block);  // no stale terminator to lean on
        ProcessCommandLine(static_cast<int>(c.args.size()), argv.data(), &block);
        EXPECT_EQ(std::string(block.font_path), c.fontPath);
        EXPECT_EQ(std::string(block.rgb_path), c.rgbPath);
        EXPECT_EQ(std::string(block.display_file), c.displayFile);
        // The globals must agree with the block after each case, so a value left from the case
        // before would show here.
        EXPECT_EQ(std::string(defaultFontPath), c.fontPath);
        EXPECT_EQ(std::string(rgbPath), c.rgbPath);
        EXPECT_STREQ(display, "1");
    }
    // Each argument vector died with its pass of the loop, so no later test may find one through
    // the globals.
    argvGlobal = nullptr;
    argcGlobal = 0;
}

TEST(OsUtils, CommandLineWithoutArgumentsUsesTheWorkingDirectory) {
    // Not even a program name is given: the first entry is already the closing null.
    char* argv[] = {nullptr};
    PathBlock block;
    ProcessCommandLine(0, argv, &block);
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(block.font_path), std::string(cwd) + "/qzfonts/all_pcf");
    argvGlobal = nullptr;
    argcGlobal = 0;
}

// ---- Logging and the fatal path ------------------------------------------------------

TEST(OsUtils, FatalErrorFramesTheMessageAndExitsWithStatusOne) {
    const ChildResult result = RunInChild([] { FatalError("could not open default font '%s'", "fixed"); });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.stderrText, "\nFatal server error:\ncould not open default font 'fixed'\n");
}

TEST(OsUtils, NeverFailingAllocationStopsTheServerWhenMemoryIsOut) {
    struct Case {
        const char* name;
        void (*body)();
    };
    // Sizes that no allocator can meet. Reallocating from null makes the second one a plain
    // allocation too, so both reach the out-of-memory path.
    const Case cases[] = {
        {"XNFalloc", [] { (void)XNFalloc(LONG_MAX - 8); }},
        {"XNFrealloc", [] { (void)XNFrealloc(nullptr, ULONG_MAX - 8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult result = RunInChild(c.body);
        EXPECT_EQ(result.status, 1);
        // The log ends with the fatal block (a sanitizer may warn before it).
        const std::string block = "\nFatal server error:\nOut of memory\n";
        EXPECT_TRUE(result.stderrText.ends_with(block)) << result.stderrText;
    }
}

TEST(OsUtils, AuditLinesCarryTimeProcessAndProgram) {
    // Static, because the globals point here and a failed ASSERT below returns before they are
    // cleared.
    static char program[] = "/usr/local/bin/qzgfxsvr";
    static char* argv[] = {program, nullptr};
    argvGlobal = argv;
    argcGlobal = 1;
    // Two calls but one head: the second text, which starts with spaces, is expected to follow as
    // a plain continuation. Its precision of 3 cuts "MIT-MAGIC" to "MIT".
    const std::string text = CaptureStderr([] {
        AuditF("client %d rejected from %s\n", 7, "IP 10.0.0.1 port 4242");
        AuditF("  Auth name: %.*s ID: %d\n", 3, "MIT-MAGIC", -1);
    });
    // "AUDIT: " + ctime text (24 characters) + ": " + pid + " " + program + ": " + message.
    const std::string head = "AUDIT: ";
    const std::string tail = ": " + std::to_string(getpid()) +
                             " qzgfxsvr: client 7 rejected from IP 10.0.0.1 port 4242\n"
                             "  Auth name: MIT ID: -1\n";
    // The time cannot be known beforehand, so its 24 characters are pinned by the total length.
    // This must stop the test on failure, since the substr calls below rely on that length.
    ASSERT_EQ(text.size(), head.size() + 24 + tail.size()) << text;
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(head.size() + 24), tail);
    const std::string when = text.substr(head.size(), 24);  // e.g. "Sun Dec 21 21:52:07 2025"
    EXPECT_EQ(when[3], ' ');
    EXPECT_EQ(when[13], ':');
    EXPECT_EQ(when[16], ':');
    argvGlobal = nullptr;
    argcGlobal = 0;
}

// ---- Signals -----------------------------------------------------------------------------

TEST(OsUtils, SignalHandlersOnlySetTheDispatchFlags) {
    struct Case {
        const char* name;
        int sig;
        OsSigHandler handler;
        int flag;
    };
    const Case cases[] = {
        {"SIGHUP resets", SIGHUP, AutoResetServer, DE_RESET},
        {"SIGTERM terminates", SIGTERM, GiveUp, DE_TERMINATE},
        {"SIGINT terminates", SIGINT, GiveUp, DE_TERMINATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dispatchException = 0;
        isItTimeToYield = FALSE;
        const OsSigHandler old = OsSignal(c.sig, c.handler);
        raise(c.sig);
        // The handler must still be installed after its first run. Were it dropped on delivery,
        // this raise would end the test process.
        raise(c.sig);  // a second one only sets the same value
        EXPECT_EQ(dispatchException, c.flag);
        EXPECT_TRUE(isItTimeToYield);
        // Puts the earlier handler back, and the answer shows that the tested one was in place
        // until now.
        EXPECT_EQ(OsSignal(c.sig, old), c.handler);
    }
    dispatchException = 0;
    isItTimeToYield = FALSE;
}

// ---- Process set-up ------------------------------------------------------------------------

TEST(OsUtils, FirstOsInitPutsStandardInputAndOutputOnDevNull) {
    // Run in a child, because the body gives up descriptors 0 and 1. Its exit status names the
    // step that failed: 2 for a stat call, 3 for a wrong device, 4 for the descriptor check.
    const ChildResult result = RunInChild([] {
        close(STDIN_FILENO);
        close(STDOUT_FILENO);
        OsDelayInitColors = 1;  // the colour database is not under test
        OsInit();
        struct stat null;
        struct stat in;
        struct stat out;
        if (stat("/dev/null", &null) != 0 || fstat(STDIN_FILENO, &in) != 0 || fstat(STDOUT_FILENO, &out) != 0) _exit(2);
        // The device number tells /dev/null from any other character device.
        if (in.st_rdev != null.st_rdev || out.st_rdev != null.st_rdev) _exit(3);
        // A new socket can no longer take descriptor 0 or 1.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        // A new descriptor takes the lowest free number, so one above 2 proves that 0, 1 and 2 are
        // all in use.
        _exit(fd > STDERR_FILENO ? 0 : 4);
    });
    EXPECT_EQ(result.status, 0);
}

// ---- The wait bound ---------------------------------------------------------------------------

TEST(OsUtils, AdjustWaitForDelayOnlyShortensTheWait) {
    struct Case {
        const char* name;
        bool bounded;
        struct timeval before;
        CARD32 delay;
        struct timeval after;
    };
    // Delays are in milliseconds, the bounds in seconds and microseconds: 2500 becomes 2 s and
    // 500000 us.
    const Case cases[] = {
        {"unbounded wait becomes finite", false, {}, 2500, {2, 500000}},
        {"shorter delay shortens", true, {10, 0}, 1250, {1, 250000}},
        {"longer delay leaves it alone", true, {0, 5000}, 1000, {0, 5000}},
        {"equal delay leaves it alone", true, {1, 0}, 1000, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct timeval limit = c.before;
        // A null pointer stands for a wait without bound. The call must then supply a timeval
        // itself, which is why it gets the pointer's address.
        struct timeval* wait = c.bounded ? &limit : nullptr;
        AdjustWaitForDelay(&wait, c.delay);
        ASSERT_NE(wait, nullptr);
        if (c.bounded) {
            // An existing bound is changed in place, never replaced by another timeval.
            EXPECT_EQ(wait, &limit);
        }
        EXPECT_EQ(wait->tv_sec, c.after.tv_sec);
        EXPECT_EQ(wait->tv_usec, c.after.tv_usec);
    }
}

// ---- Font library authorization ---------------------------------------------------------------

TEST(OsUtils, FontAuthorizationBlockIsBuiltOnce) {
    char* first = nullptr;
    int firstLength = 0;
    ASSERT_EQ(set_font_authorizations(&first, &firstLength, nullptr), 1);
    char* second = nullptr;
    int secondLength = 0;
    ASSERT_EQ(set_font_authorizations(&second, &secondLength, nullptr), 1);
    // The same pointer, not just equal bytes: the caller is handed a shared block and must not
    // free it.
    EXPECT_EQ(first, second);
    EXPECT_EQ(firstLength, secondLength);

    const auto* b = reinterpret_cast<const unsigned char*>(first);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 14);
    // Two lengths of 16 bits, high byte first, lead the block. The name's 14 counts the 13
    // characters of "hp-hostname-1" and its terminator, so the host name starts at byte 18. A host
    // "abc" would give length 4 and a block of 22 bytes.
    const int hostLength = b[2] << 8 | b[3];
    EXPECT_EQ(firstLength, 4 + 14 + hostLength);
    EXPECT_EQ(std::memcmp(b + 4, "hp-hostname-1", 14), 0);
    EXPECT_EQ(b[4 + 14 + hostLength - 1], 0);
    // The first terminator is also the last byte, so the host name's length counts it exactly
    // once.
    EXPECT_EQ(static_cast<int>(std::strlen(first + 18)) + 1, hostLength);
}

// ---- Allocator --------------------------------------------------------------------------------

TEST(OsUtils, AllocatorRules) {
    // Zero and negative sizes answer null and the server goes on, unlike the huge requests tested
    // above.
    EXPECT_EQ(XNFalloc(0), nullptr);
    EXPECT_EQ(XNFalloc(-5), nullptr);
    Xfree(nullptr);

    // Reallocating nothing allocates.
    auto* grown = static_cast<unsigned char*>(Xrealloc(nullptr, 16));
    ASSERT_NE(grown, nullptr);
    std::memset(grown, 0xAB, 16);
    // Shrinking to zero keeps a block the caller still owns.
    void* zero = Xrealloc(grown, 0);
    EXPECT_NE(zero, nullptr);
    Xfree(zero);

    auto* cleared = static_cast<unsigned char*>(Xcalloc(64));
    ASSERT_NE(cleared, nullptr);
    for (int i = 0; i < 64; i++) EXPECT_EQ(cleared[i], 0);
    Xfree(cleared);
    // Unlike the never-failing calls, this one reports failure to its caller.
    EXPECT_EQ(Xcalloc(ULONG_MAX - 8), nullptr);

    // 5 bytes take a whole 8-byte block: all of it may be written.
    auto* rounded = static_cast<unsigned char*>(XNFalloc(5));
    ASSERT_NE(rounded, nullptr);
    // Writes 3 bytes past the size asked for. Without the rounding, the address sanitizer would
    // report an overrun here.
    std::memset(rounded, 1, 8);
    Xfree(rounded);
}

}  // namespace
