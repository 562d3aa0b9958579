#include "os/initialization.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "core_services.h"

namespace {

bool setupDone = false;
char logLineBuffer[1024];

// Standard input and output are pointed at /dev/null rather than closed,
// so a later socket or file can never become descriptor 0 or 1 and
// receive text meant for them.
void ReopenStandardStreamsOnNull() {
    std::fflush(stdout);
    const int fd = open("/dev/null", O_RDWR);
    if (fd < 0) return;
    if (fd != STDIN_FILENO) dup2(fd, STDIN_FILENO);
    if (fd != STDOUT_FILENO) dup2(fd, STDOUT_FILENO);
    if (fd > STDERR_FILENO) close(fd);
}

// When standard error cannot be written the log goes to the
// administrator's message file, or is discarded.
void RedirectLogIfUnusable() {
    if (write(STDERR_FILENO, "", 0) == 0) return;

    char path[1040];  // room for any display text of up to 1023 characters
    std::snprintf(path, sizeof path, "/usr/adm/X%smsgs", display);
    FILE* log = std::fopen(path, "a+");
    if (!log) log = std::fopen("/dev/null", "w");
    if (!log) return;
    if (fileno(log) != STDERR_FILENO) {
        dup2(fileno(log), STDERR_FILENO);
        std::fclose(log);
    }
    std::setvbuf(stderr, logLineBuffer, _IOLBF, sizeof logLineBuffer);
}

}  // namespace

void CloseInheritedDescriptors() {
    if (close_range(STDERR_FILENO + 1, ~0U, 0) == 0) return;
    // A kernel without close_range(): every slot of the descriptor table.
    const long limit = sysconf(_SC_OPEN_MAX);
    for (long fd = STDERR_FILENO + 1; fd < limit; fd++) close(static_cast<int>(fd));
}

void OsInit() {
    if (!setupDone) {
        ReopenStandardStreamsOnNull();
        RedirectLogIfUnusable();
        if (getpgrp() == 0) setpgid(0, 0);
        setupDone = true;
    }
    TimerInit();
    OsVendorInit();
    OsInitAllocator();
    if (!OsDelayInitColors) OsInitColors();
}
