// The wait for input and its timers: which clients are returned, what
// bounds the select(), what runs around it, and the timer list's rules.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "os/wait_for_input.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>

#include "dix/clients.h"
#include "dix/resources.h"
#include "os_test_conn.h"

namespace {

using ostest::Request;
using ostest::TestClient;

// Device input counts as pending while these differ: the wait then returns
// 0 whenever a select() ends without a ready client, instead of sleeping
// again, so a test can see each bounded wait end.
volatile CARD32 inputPending[2] = {0, 1};
volatile CARD32 noInput[2] = {0, 0};

struct HandlerLog {
    int blocks = 0;
    int wakeups = 0;
    int lastResult = 99;
    CARD32 boundMs = 0;  // the block handler bounds the wait to this, 0: not
    int stopAfter = 0;   // after this many wakeups the wait is made to return, 0: never
};

void LoggingBlock(pointer data, struct timeval** wait, fd_set*) {
    auto* log = static_cast<HandlerLog*>(data);
    log->blocks++;
    if (log->boundMs) AdjustWaitForDelay(wait, log->boundMs);
}

void LoggingWakeup(pointer data, int result, fd_set*) {
    auto* log = static_cast<HandlerLog*>(data);
    log->wakeups++;
    log->lastResult = result;
    // A wait that spins is stopped, so that the test fails instead of hanging.
    if (log->stopAfter && log->wakeups >= log->stopAfter) dispatchException = DE_TERMINATE;
}

class WaitFor : public ::testing::Test {
protected:
    void SetUp() override {
        ostest::ResetOsState();
        InitBlockAndWakeupHandlers();
        TimerInit();
        dispatchException = 0;
        ScreenSaverTime = 0;
        SetInputCheck(&inputPending[0], &inputPending[1]);
        ASSERT_TRUE(RegisterBlockAndWakeupHandlers(LoggingBlock, LoggingWakeup, &log));
    }
    void TearDown() override {
        RemoveBlockAndWakeupHandlers(LoggingBlock, LoggingWakeup, &log);
        SetInputCheck(&noInput[0], &noInput[1]);
        TimerInit();
        ScreenSaverTime = 0;
        dispatchException = 0;
        ostest::ResetOsState();
    }
    HandlerLog log;
    int ready[MaxClients] = {};
};

TEST_F(WaitFor, BufferedRequestsAreServedWithoutSleepingHighestPriorityFirst) {
    struct Case {
        const char* name;
        int priorityA, priorityB;
        std::vector<int> expected;  // client indices, ascending descriptor order
    };
    TestClient a(3);
    TestClient b(4);
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_LT(a.fd(), b.fd());
    const Case cases[] = {
        {"equal priorities: both", 0, 0, {3, 4}},
        {"the higher one alone", 0, 1, {4}},
        {"the higher one alone, whichever descriptor", 2, 1, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.client()->priority = c.priorityA;
        b.client()->priority = c.priorityB;
        FD_SET(a.fd(), &ClientsWithInput);
        FD_SET(b.fd(), &ClientsWithInput);
        const int n = WaitForSomething(ready);
        EXPECT_EQ(std::vector<int>(ready, ready + n), c.expected);
        EXPECT_EQ(log.blocks, 0);  // no select(), no handlers
    }
}

TEST_F(WaitFor, ReadableClientIsReturnedAfterTheHandlers) {
    TestClient a(3);
    TestClient quiet(4);
    ASSERT_TRUE(a.ok() && quiet.ok());
    a.Send(Request(1, 1));
    ASSERT_EQ(WaitForSomething(ready), 1);
    EXPECT_EQ(ready[0], 3);
    EXPECT_EQ(log.blocks, 1);
    EXPECT_EQ(log.wakeups, 1);
    EXPECT_EQ(log.lastResult, 1);
}

TEST_F(WaitFor, BlockHandlerBoundsTheWait) {
    log.boundMs = 5;
    // Without the bound this select() would never end.
    EXPECT_EQ(WaitForSomething(ready), 0);
    EXPECT_EQ(log.blocks, 1);
    EXPECT_EQ(log.wakeups, 1);
    EXPECT_EQ(log.lastResult, 0);
}

TEST_F(WaitFor, PendingSignalSkipsTheSelect) {
    dispatchException = DE_TERMINATE;
    EXPECT_EQ(WaitForSomething(ready), 0);
    EXPECT_EQ(log.blocks, 1);
    EXPECT_EQ(log.lastResult, -1);
}

// A signal that ends or resets the server comes after the wait has looked
// at dispatchException and before it sleeps: here it is raised while held,
// so that its handler has not run when the wait looks. The sleep must take
// it and end at once (interrupted, not timed out after its 1 s bound), and
// the caller's mask must be as it was afterwards.
TEST_F(WaitFor, ServerSignalInTheGapBeforeTheSleepEndsIt) {
    struct Case {
        int signal;
        OsSigHandler handler;
        int flag;
    };
    const Case cases[] = {
        {SIGTERM, GiveUp, DE_TERMINATE}, {SIGINT, GiveUp, DE_TERMINATE}, {SIGHUP, AutoResetServer, DE_RESET}};
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        const OsSigHandler previous = OsSignal(c.signal, c.handler);
        sigset_t one, before, after;
        sigemptyset(&one);
        sigaddset(&one, c.signal);
        ASSERT_EQ(sigprocmask(SIG_BLOCK, &one, &before), 0);
        raise(c.signal);
        dispatchException = 0;
        log.boundMs = 1000;
        log.wakeups = 0;
        EXPECT_EQ(WaitForSomething(ready), 0);
        EXPECT_EQ(log.lastResult, -1);
        EXPECT_EQ(dispatchException & c.flag, c.flag);
        ASSERT_EQ(sigprocmask(SIG_SETMASK, &before, &after), 0);
        EXPECT_TRUE(sigismember(&after, c.signal));
        OsSignal(c.signal, previous);
        dispatchException = 0;
    }
}

CARD32 CountingTimer(OsTimerPtr, CARD32, pointer closure) {
    ++*static_cast<int*>(closure);
    return 0;
}

TEST_F(WaitFor, ArmedTimerBoundsTheWaitAndRuns) {
    int fired = 0;
    OsTimerPtr timer = TimerSet(nullptr, 0, 15, CountingTimer, &fired);
    ASSERT_NE(timer, nullptr);
    for (int i = 0; i < 100 && !fired; i++) EXPECT_EQ(WaitForSomething(ready), 0);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(TimerForce(timer));  // ran once and disarmed itself
    TimerFree(timer);
}

TEST_F(WaitFor, ScreenSaverStartsOnceItsTimeHasPassed) {
    ScreenSaverTime = 20;
    ScreenSaverInterval = 600000;
    // Once the saver is on the next action is 600 s away: the handler keeps
    // that wait short.
    log.boundMs = 200;
    lastDeviceEventTime.milliseconds = GetTimeInMillis();
    screenIsSaved = SaverOff;
    for (int i = 0; i < 100 && screenIsSaved != SaverOn; i++) EXPECT_EQ(WaitForSomething(ready), 0);
    EXPECT_EQ(screenIsSaved, SaverOn);
    screenIsSaved = SaverOff;
}

TEST_F(WaitFor, WritableBlockedClientGetsItsOutputFlushed) {
    TestClient a(3);
    ASSERT_TRUE(a.ok());
    const char reply[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(WriteToClient(a.client(), 8, reply), 8);
    // As if an earlier flush had found the socket full.
    FD_CLR(a.fd(), &OutputPending);
    NewOutputPending = FALSE;
    FD_SET(a.fd(), &ClientsWriteBlocked);
    AnyClientsWriteBlocked = TRUE;
    log.boundMs = 5;

    EXPECT_EQ(WaitForSomething(ready), 0);
    EXPECT_FALSE(AnyClientsWriteBlocked);
    EXPECT_FALSE(FD_ISSET(a.fd(), &ClientsWriteBlocked));
    EXPECT_EQ(a.Receive(1000), ostest::Bytes(reply, reply + 8));
}

// ---- Connections the wait does not read --------------------------------------------

// How a client comes to be not read.
enum class NotRead { Asleep, WaitingOutAGrab, HeldForItsOutput };
// What its peer does meanwhile.
enum class Peer { Closes, SendsAndStopsSending, SendsAndStaysConnected };

TEST_F(WaitFor, WatchesTheConnectionsItDoesNotReadForHangUpOnly) {
    struct Case {
        const char* name;
        NotRead how;
        Peer peer;
        bool closed;  // the wait closes the client
    };
    const Case cases[] = {
        {"asleep, peer closes", NotRead::Asleep, Peer::Closes, true},
        {"asleep, peer stops sending after requests", NotRead::Asleep, Peer::SendsAndStopsSending, true},
        {"asleep, requests unread and peer connected", NotRead::Asleep, Peer::SendsAndStaysConnected, false},
        {"waiting out a grab, peer closes", NotRead::WaitingOutAGrab, Peer::Closes, true},
        {"waiting out a grab, requests unread", NotRead::WaitingOutAGrab, Peer::SendsAndStaysConnected, false},
        {"held for its output, peer closes", NotRead::HeldForItsOutput, Peer::Closes, true},
        // It may still read what it asked for: only a failure both ways ends it.
        {"held for its output, peer stops sending", NotRead::HeldForItsOutput, Peer::SendsAndStopsSending, false},
    };
    ClientRecord server{};
    serverClient = &server;
    clients[0] = &server;
    ASSERT_TRUE(InitClientResources(&server));
    const ostest::Bytes requests = Request(43, 1);  // sent behind what put it to sleep
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetClientTableForGeneration();
        currentMaxClients = 1;
        TestClient grabber(5);
        TestClient connection(100);
        ASSERT_TRUE(grabber.ok() && connection.ok());
        clients[100] = nullptr;  // only its connection is used
        ClientPtr client = NextAvailableClient(connection.oc());
        ASSERT_NE(client, nullptr);
        const int slot = client->index;
        const int fd = connection.fd();
        ConnectionTranslation[fd] = slot;

        switch (c.how) {
        case NotRead::Asleep: IgnoreClient(client); break;
        case NotRead::WaitingOutAGrab: OnlyListenToOneClient(grabber.client()); break;
        case NotRead::HeldForItsOutput: FD_SET(fd, &OutputHeldClients); break;
        }
        switch (c.peer) {
        case Peer::Closes: connection.ClosePeer(); break;
        case Peer::SendsAndStopsSending:
            connection.Send(requests);
            shutdown(connection.peer(), SHUT_WR);
            break;
        case Peer::SendsAndStaysConnected: connection.Send(requests); break;
        }

        log = HandlerLog{};
        log.boundMs = 50;
        log.stopAfter = 20;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(WaitForSomething(ready), 0);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(log.wakeups, 1) << "one sleep, not a spin";

        EXPECT_EQ(clients[slot] == nullptr, c.closed);
        EXPECT_EQ(ConnectionTranslation[fd] == 0, c.closed);
        if (!c.closed) {
            EXPECT_GE(waited, std::chrono::milliseconds(40)) << "the sleep lasted its bound";
            int unread = 0;
            ASSERT_EQ(ioctl(fd, FIONREAD, &unread), 0);
            EXPECT_EQ(unread, static_cast<int>(requests.size())) << "its requests stay where they are";
            CloseDownClient(client);
        }
        connection.Forget();
        ListenToAllClients();
        FD_ZERO(&OutputHeldClients);
        dispatchException = 0;
    }
    FreeClientResources(&server);
    clients[0] = nullptr;
    serverClient = nullptr;
    currentMaxClients = 0;
}

// ---- The timer list ------------------------------------------------------------

struct TimerLog {
    std::vector<int> order;
    CARD32 rearm = 0;
};

struct TimerTag {
    TimerLog* log;
    int id;
};

CARD32 LoggingTimer(OsTimerPtr, CARD32, pointer closure) {
    auto* tag = static_cast<TimerTag*>(closure);
    tag->log->order.push_back(tag->id);
    return tag->log->rearm;
}

TEST_F(WaitFor, TimerRules) {
    struct Case {
        const char* name;
        CARD32 rearm;            // what the callbacks answer
        bool pastExpiry;         // armed with an expiry already passed
        std::vector<int> atSet;  // callbacks run inside TimerSet
        bool armedAfterSet;
    };
    const Case cases[] = {
        {"past expiry runs inside TimerSet and disarms", 0, true, {1}, false},
        {"past expiry re-armed by its result", 1000, true, {1}, true},
        {"future expiry waits", 0, false, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimerLog tlog;
        tlog.rearm = c.rearm;
        TimerTag tag{&tlog, 1};
        const CARD32 now = GetTimeInMillis();
        OsTimerPtr timer = c.pastExpiry ? TimerSet(nullptr, TimerAbsolute, now - 10, LoggingTimer, &tag)
                                        : TimerSet(nullptr, 0, 100000, LoggingTimer, &tag);
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(tlog.order, c.atSet);
        tlog.order.clear();
        tlog.rearm = 0;
        EXPECT_EQ(TimerForce(timer) != 0, c.armedAfterSet);
        TimerFree(timer);
    }
}

TEST_F(WaitFor, DueTimersRunInExpiryOrder) {
    TimerLog tlog;
    TimerTag tags[] = {{&tlog, 1}, {&tlog, 2}, {&tlog, 3}, {&tlog, 4}};
    // Set out of order; 4 is cancelled before it is due. The expiry times
    // are absolute from one reading of the clock, so that a pause of the
    // test between two calls cannot reorder them.
    const CARD32 base = GetTimeInMillis();
    OsTimerPtr t3 = TimerSet(nullptr, TimerAbsolute, base + 300, LoggingTimer, &tags[2]);
    OsTimerPtr t1 = TimerSet(nullptr, TimerAbsolute, base + 100, LoggingTimer, &tags[0]);
    OsTimerPtr t4 = TimerSet(nullptr, TimerAbsolute, base + 200, LoggingTimer, &tags[3]);
    OsTimerPtr t2 = TimerSet(nullptr, TimerAbsolute, base + 200, LoggingTimer, &tags[1]);
    TimerCancel(t4);
    usleep(400000);
    TimerCheck();
    EXPECT_EQ(tlog.order, (std::vector<int>{1, 2, 3}));
    for (OsTimerPtr t : {t1, t2, t3, t4}) TimerFree(t);
}

TEST_F(WaitFor, ResettingAnArmedTimerCanRunItFirst) {
    struct Case {
        const char* name;
        int flags;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"plain re-arm drops the old expiry", 0, {}},
        {"TimerForceOld runs the old callback once", TimerForceOld, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimerLog tlog;
        TimerTag tag{&tlog, 1};
        OsTimerPtr timer = TimerSet(nullptr, 0, 100000, LoggingTimer, &tag);
        ASSERT_EQ(TimerSet(timer, c.flags, 200000, LoggingTimer, &tag), timer);
        EXPECT_EQ(tlog.order, c.expected);
        TimerFree(timer);
    }
}

}  // namespace
