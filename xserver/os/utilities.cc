#include "os/utilities.h"

#include <netdb.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core_services.h"
#include "input_device_records.h"
#include "connection_records.h"

int CoreDump = 0;
int auditTrailLevel = 1;
int OsDelayInitColors = 0;

int argcGlobal = 0;
char** argvGlobal = nullptr;
char defaultFontPath[1024];
char rgbPath[1024];

namespace {

// Copies a followed by b into dst, cut to at most limit characters.
void JoinBounded(char* dst, size_t limit, const char* a, const char* b) {
    const size_t la = std::min(std::strlen(a), limit);
    const size_t lb = std::min(std::strlen(b), limit - la);
    std::memcpy(dst, a, la);
    std::memcpy(dst + la, b, lb);
    dst[la + lb] = '\0';
}

// The directory part of the program name, up to and including its last
// '/' (or backslash), else the working directory and "/"; empty when that
// cannot be obtained, which names the working directory too.
void ProgramDirectory(const char* program, char* dir /* kMaxPathChars + 1 bytes */) {
    const char* cut = std::strrchr(program, '/');
    if (!cut) cut = std::strrchr(program, '\\');
    if (cut) {
        const size_t n = std::min(static_cast<size_t>(cut - program) + 1, kMaxPathChars);
        std::memcpy(dir, program, n);
        dir[n] = '\0';
        return;
    }
    char cwd[kMaxPathChars + 1];
    if (getcwd(cwd, sizeof cwd)) {
        JoinBounded(dir, kMaxPathChars, cwd, "/");
    } else {
        dir[0] = '\0';
    }
}

struct OptionTarget {
    const char* name;
    size_t offset;  // of the text in the path block
    size_t limit;   // characters kept
};
constexpr OptionTarget kOptions[] = {
    {"-fp", offsetof(PathBlock, font_path), kMaxPathChars},
    {"-rgb", offsetof(PathBlock, rgb_path), kMaxPathChars},
    {"-file", offsetof(PathBlock, display_file), kMaxDisplayFileChars},
};

// The time value AdjustWaitForDelay points an unbounded wait at.
struct timeval delayValue;

// The font library's authorization block, built once.
char fontAuthBlock[1024];
int fontAuthLength = 0;

bool fatalInProgress = false;

}  // namespace

// ============================================================================
// Command line
// ============================================================================

void ProcessCommandLine(int argc, char** argv, PathBlock* block) {
    argcGlobal = argc;
    argvGlobal = argv;
    defaultKeyboardControl.autoRepeat = TRUE;
    std::snprintf(display, sizeof display, "%s", "1");
    vfbInitialize();

    const char* program = (argc > 0 && argv && argv[0]) ? argv[0] : "";
    char dir[kMaxPathChars + 1];
    ProgramDirectory(program, dir);
    JoinBounded(block->font_path, kMaxPathChars, dir, "qzfonts/all_pcf");
    JoinBounded(block->rgb_path, kMaxPathChars, dir, "qzdata/qzrgb");
    block->display_file[0] = '\0';

    for (int i = 1; i < argc; i++) {
        if (!argv[i]) continue;
        for (const OptionTarget& option : kOptions) {
            if (std::strcmp(argv[i], option.name) != 0) continue;
            // An option without a value is ignored.
            if (i + 1 < argc && argv[i + 1]) {
                char* text = reinterpret_cast<char*>(block) + option.offset;
                JoinBounded(text, option.limit, argv[i + 1], "");
                i++;
            }
            break;
        }
    }

    JoinBounded(defaultFontPath, sizeof defaultFontPath - 1, block->font_path, "");
    JoinBounded(rgbPath, sizeof rgbPath - 1, block->rgb_path, "");
}

// ============================================================================
// Signals
// ============================================================================

OsSigHandler OsSignal(int sig, OsSigHandler handler) {
    struct sigaction act {};
    struct sigaction old {};
    sigemptyset(&act.sa_mask);
    // The handler never runs nested in itself.
    if (handler != SIG_IGN) sigaddset(&act.sa_mask, sig);
    act.sa_flags = 0;  // interrupted system calls are not restarted
    act.sa_handler = handler;
    if (sigaction(sig, &act, &old) != 0) return SIG_ERR;
    return old.sa_handler;
}

// The handlers only set the dispatch flags; the loop and the wait react.
void AutoResetServer(int) {
    dispatchException = static_cast<char>(dispatchException | DE_RESET);
    isItTimeToYield = TRUE;
}

void GiveUp(int) {
    dispatchException = static_cast<char>(dispatchException | DE_TERMINATE);
    isItTimeToYield = TRUE;
}

// ============================================================================
// Logging and fatal errors
// ============================================================================

extern "C" {

void VErrorF(const char* format, va_list args) {
    std::vfprintf(stderr, format, args);
}

void ErrorF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VErrorF(format, args);
    va_end(args);
}

void FatalError(const char* format, ...) {
    // A fatal error raised while the fatal path runs only ends the process.
    if (fatalInProgress) std::exit(1);
    fatalInProgress = true;
    ErrorF("\nFatal server error:\n");
    va_list args;
    va_start(args, format);
    VErrorF(format, args);
    va_end(args);
    ErrorF("\n");
    AbortServer();
}

}  // extern "C"

void AbortServer() {
    AbortDDX();
    RemoveOwnSocketFile();
    std::fflush(stderr);
    if (CoreDump) std::abort();
    QzNotifyGateway(1);
    std::exit(1);
}

void Error(const char* text) {
    std::perror(text);
}

void AuditPrefix(const char* format) {
    if (format[0] == ' ') return;  // continues an earlier audit line

    const std::time_t now = std::time(nullptr);
    char timeText[64] = "";
    if (const char* text = std::ctime(&now)) {
        std::snprintf(timeText, sizeof timeText, "%s", text);
        timeText[std::strcspn(timeText, "\n")] = '\0';
    }
    const char* program = (argvGlobal && argcGlobal > 0 && argvGlobal[0]) ? argvGlobal[0] : "";
    if (const char* slash = std::strrchr(program, '/')) program = slash + 1;
    ErrorF("AUDIT: %s: %d %s: ", timeText, static_cast<int>(getpid()), program);
}

void AuditF(const char* format, ...) {
    AuditPrefix(format);
    va_list args;
    va_start(args, format);
    VErrorF(format, args);
    va_end(args);
}

void UseMsg() {}

// ============================================================================
// Clock and the wait bound
// ============================================================================

CARD32 GetTimeInMillis() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // 32-bit arithmetic: the value wraps about every 49.7 days.
    return static_cast<CARD32>(tv.tv_sec) * 1000u + static_cast<CARD32>(tv.tv_usec / 1000);
}

void AdjustWaitForDelay(struct timeval** wait, CARD32 delay_ms) {
    if (!*wait) {
        delayValue.tv_sec = delay_ms / 1000;
        delayValue.tv_usec = (delay_ms % 1000) * 1000;
        *wait = &delayValue;
        return;
    }
    struct timeval* limit = *wait;
    const CARD32 current = static_cast<CARD32>(limit->tv_sec) * 1000u + static_cast<CARD32>(limit->tv_usec / 1000);
    if (delay_ms < current) {
        limit->tv_sec = delay_ms / 1000;
        limit->tv_usec = (delay_ms % 1000) * 1000;
    }
}

// ============================================================================
// Font library authorization
// ============================================================================

extern "C" int set_font_authorizations(char** authorizations, int* authlen, pointer) {
    if (fontAuthLength == 0) {
        char hostname[1024];
        if (gethostname(hostname, sizeof hostname) != 0) hostname[0] = '\0';
        hostname[sizeof hostname - 1] = '\0';
        const char* host = hostname;
        if (const struct hostent* entry = gethostbyname(hostname); entry && entry->h_name) host = entry->h_name;

        static constexpr char kName[] = "hp-hostname-1";  // 14 bytes with its NUL
        const size_t hostChars = std::min(std::strlen(host), kMaxFontAuthHostChars);
        const size_t dataLength = hostChars + 1;
        unsigned char* p = reinterpret_cast<unsigned char*>(fontAuthBlock);
        *p++ = 0;
        *p++ = sizeof kName;
        *p++ = static_cast<unsigned char>(dataLength >> 8);
        *p++ = static_cast<unsigned char>(dataLength & 0xFF);
        std::memcpy(p, kName, sizeof kName);
        p += sizeof kName;
        std::memcpy(p, host, hostChars);
        p[hostChars] = '\0';
        fontAuthLength = static_cast<int>(4 + sizeof kName + dataLength);
    }
    *authorizations = fontAuthBlock;
    *authlen = fontAuthLength;
    return 1;
}
