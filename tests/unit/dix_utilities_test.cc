// Order of block and wakeup handlers, work procedures and callbacks, with
// additions and deletions made while they run.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "dix/utilities.h"

#include <string>
#include <vector>

#include "screen_records.h"

namespace {

// ---------------------------------------------------------------------------
// Block and wakeup handlers
// ---------------------------------------------------------------------------

std::string handlerLog;

// What a handler does besides logging its name, when its block procedure
// runs for the first time.
enum class OnBlock { Nothing, RemoveSelf, RemoveFirstTwin, RegisterLate };

struct TestHandler {
    char name;
    OnBlock action;
    bool acted = false;
};

TestHandler lateHandler{'L', OnBlock::Nothing, false};

void TestBlock(pointer data, struct timeval**, fd_set*);
void TestWakeup(pointer data, int, fd_set*);

void TestBlock(pointer data, struct timeval**, fd_set*) {
    auto* item = static_cast<TestHandler*>(data);
    handlerLog += item->name;
    if (item->acted) return;
    item->acted = true;
    switch (item->action) {
    case OnBlock::Nothing: break;
    case OnBlock::RemoveSelf: RemoveBlockAndWakeupHandlers(TestBlock, TestWakeup, data); break;
    case OnBlock::RemoveFirstTwin:
        // The same triple is registered twice: two removals take both.
        RemoveBlockAndWakeupHandlers(TestBlock, TestWakeup, data);
        RemoveBlockAndWakeupHandlers(TestBlock, TestWakeup, data);
        break;
    case OnBlock::RegisterLate: ASSERT_TRUE(RegisterBlockAndWakeupHandlers(TestBlock, TestWakeup, &lateHandler)); break;
    }
}

void TestWakeup(pointer data, int, fd_set*) {
    handlerLog += static_cast<char>(static_cast<TestHandler*>(data)->name - 'A' + 'a');
}

void ScreenBlock(int, pointer, struct timeval**, fd_set*) {
    handlerLog += 'S';
}
void ScreenWakeup(int, pointer, int, fd_set*) {
    handlerLog += 's';
}

TEST(DxUtils, BlockAndWakeupHandlerOrder) {
    struct Case {
        const char* name;
        std::vector<TestHandler> handlers;  // registered in this order
        std::vector<int> twins;             // indices registered a second time, after all others
        bool withScreen;
        const char* expected;  // Block | Wakeup | Block
    };
    const Case cases[] = {
        {"screens first, then registration order; wakeup reversed, screens last",
         {{'A', OnBlock::Nothing}, {'B', OnBlock::Nothing}, {'C', OnBlock::Nothing}},
         {},
         true,
         "SABC|cbas|SABC"},
        {"a handler removing itself still runs its block, then is gone",
         {{'A', OnBlock::Nothing}, {'B', OnBlock::RemoveSelf}, {'C', OnBlock::Nothing}},
         {},
         false,
         "ABC|ca|AC"},
        {"removing both twins of one triple during a run takes both",
         {{'A', OnBlock::RemoveFirstTwin}, {'B', OnBlock::Nothing}},
         {0},
         false,
         "ABA|b|B"},
        {"a handler registered during the block run runs in the same pass",
         {{'A', OnBlock::RegisterLate}, {'B', OnBlock::Nothing}},
         {},
         false,
         "ABL|lba|ABL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitBlockAndWakeupHandlers();
        handlerLog.clear();
        lateHandler.acted = false;
        std::vector<TestHandler> items = c.handlers;
        for (TestHandler& s : items) ASSERT_TRUE(RegisterBlockAndWakeupHandlers(TestBlock, TestWakeup, &s));
        for (int t : c.twins) ASSERT_TRUE(RegisterBlockAndWakeupHandlers(TestBlock, TestWakeup, &items[t]));

        ScreenRecord screen{};
        screen.BlockHandler = ScreenBlock;
        screen.WakeupHandler = ScreenWakeup;
        if (c.withScreen) {
            screenInfo.numScreens = 1;
            screenInfo.screens[0] = &screen;
        }
        BlockHandler(nullptr, nullptr);
        handlerLog += '|';
        WakeupHandler(0, nullptr);
        handlerLog += '|';
        BlockHandler(nullptr, nullptr);
        screenInfo.numScreens = 0;
        screenInfo.screens[0] = nullptr;
        EXPECT_EQ(handlerLog, c.expected);
    }
    InitBlockAndWakeupHandlers();
}

TEST(DxUtils, RemovalOutsideARunIsImmediateAndTakesTheFirstMatch) {
    InitBlockAndWakeupHandlers();
    handlerLog.clear();
    TestHandler a{'A', OnBlock::Nothing, false}, b{'B', OnBlock::Nothing, false};
    ASSERT_TRUE(RegisterBlockAndWakeupHandlers(TestBlock, TestWakeup, &a));
    ASSERT_TRUE(RegisterBlockAndWakeupHandlers(TestBlock, TestWakeup, &b));
    ASSERT_TRUE(RegisterBlockAndWakeupHandlers(TestBlock, TestWakeup, &a));
    RemoveBlockAndWakeupHandlers(TestBlock, TestWakeup, &a);
    TestHandler absent{'X', OnBlock::Nothing, false};
    RemoveBlockAndWakeupHandlers(TestBlock, TestWakeup, &absent);  // no match: nothing changes
    BlockHandler(nullptr, nullptr);
    EXPECT_EQ(handlerLog, "BA");
    InitBlockAndWakeupHandlers();
}

// ---------------------------------------------------------------------------
// Work queue
// ---------------------------------------------------------------------------

std::string workLog;

struct TestWorkItem {
    char name;
    int runsUntilDone;           // answers false this many times first
    TestWorkItem* queueWhenRun;  // queued by this procedure on its first run
    bool closeClientWhenRun;     // marks its victim gone and reaps the zombies
    ClientPtr victim;
    int runs;
};

Bool TestWork(ClientPtr, pointer closure) {
    auto* item = static_cast<TestWorkItem*>(closure);
    workLog += item->name;
    item->runs++;
    if (item->runs == 1 && item->queueWhenRun) {
        EXPECT_TRUE(QueueWorkProc(TestWork, nullptr, item->queueWhenRun));
    }
    if (item->runs == 1 && item->closeClientWhenRun) {
        // What closing a client does to the queue: its work runs once more
        // and is dropped.
        item->victim->clientGone = TRUE;
        ProcessWorkQueueZombies();
    }
    return item->runs > item->runsUntilDone;
}

TEST(DxUtils, WorkQueueOrder) {
    ClientRecord gone{};
    gone.clientGone = FALSE;
    TestWorkItem late{'L', 0, nullptr, false, nullptr, 0};
    TestWorkItem a{'A', 1, nullptr, false, nullptr, 0};  // not done at its first run
    TestWorkItem b{'B', 0, &late, false, nullptr, 0};    // queues L while the walk runs
    TestWorkItem z{'Z', 5, nullptr, false, nullptr, 0};  // work of a client that will be closed
    TestWorkItem k{'K', 0, nullptr, true, &gone, 0};     // closes that client during the walk

    ASSERT_TRUE(QueueWorkProc(TestWork, nullptr, &a));
    ASSERT_TRUE(QueueWorkProc(TestWork, &gone, &z));
    ASSERT_TRUE(QueueWorkProc(TestWork, nullptr, &b));
    ASSERT_TRUE(QueueWorkProc(TestWork, nullptr, &k));

    // A is kept; Z runs, not done; B queues L behind the last entry, which
    // runs in the same walk; K closes Z's client: Z runs once more (as a
    // zombie) and is dropped, though it lies behind the walk's position.
    ProcessWorkQueue();
    EXPECT_EQ(workLog, "AZBKZL");
    workLog.clear();
    ProcessWorkQueue();
    EXPECT_EQ(workLog, "A");
    workLog.clear();
    ProcessWorkQueue();
    EXPECT_EQ(workLog, "");
    EXPECT_EQ(z.runs, 2);

    // The queue still appends correctly after the walks emptied it.
    TestWorkItem again{'G', 0, nullptr, false, nullptr, 0};
    ASSERT_TRUE(QueueWorkProc(TestWork, nullptr, &again));
    ProcessWorkQueue();
    EXPECT_EQ(workLog, "G");
    workLog.clear();
}

TEST(DxUtils, ZombiesRunOnceOutsideAWalkAndLeaveOthers) {
    ClientRecord alive{}, gone{};
    gone.clientGone = TRUE;
    TestWorkItem live{'V', 0, nullptr, false, nullptr, 0};
    TestWorkItem dead{'D', 9, nullptr, false, nullptr, 0};
    TestWorkItem free_{'F', 0, nullptr, false, nullptr, 0};
    ASSERT_TRUE(QueueWorkProc(TestWork, &alive, &live));
    ASSERT_TRUE(QueueWorkProc(TestWork, &gone, &dead));
    ASSERT_TRUE(QueueWorkProc(TestWork, nullptr, &free_));
    ProcessWorkQueueZombies();
    EXPECT_EQ(workLog, "D");
    workLog.clear();
    ProcessWorkQueue();
    EXPECT_EQ(workLog, "VF");
    workLog.clear();
}

TEST(DxUtils, SignalOfAClientNotAsleepQueuesNothing) {
    ClientRecord client{};
    EXPECT_FALSE(ClientIsAsleep(&client));
    EXPECT_FALSE(ClientSignal(&client));
    ProcessWorkQueue();
    EXPECT_EQ(workLog, "");
}

// ---------------------------------------------------------------------------
// Callback lists
// ---------------------------------------------------------------------------

std::string callLog;
CallbackListPtr testList = nullptr;

// What a callback does on its first call.
enum class OnCall { Nothing, DeleteSelfThenNest, DeleteList, DeleteTwinTwice };

struct TestCallbackItem {
    char name;
    OnCall action;
    bool acted = false;
};

void TestCallback(CallbackListPtr* list, pointer closure, pointer) {
    auto* item = static_cast<TestCallbackItem*>(closure);
    callLog += item->name;
    if (item->acted) return;
    item->acted = true;
    switch (item->action) {
    case OnCall::Nothing: break;
    case OnCall::DeleteSelfThenNest:
        EXPECT_TRUE(DeleteCallback(list, TestCallback, closure));
        callLog += '(';
        CallCallbacks(list, nullptr);  // a nested call still sees the marked entry
        callLog += ')';
        break;
    case OnCall::DeleteList:
        DeleteCallbackList(list);
        EXPECT_NE(*list, nullptr);  // deferred to the end of the outermost call
        break;
    case OnCall::DeleteTwinTwice:
        EXPECT_TRUE(DeleteCallback(list, TestCallback, closure));
        EXPECT_TRUE(DeleteCallback(list, TestCallback, closure));
        EXPECT_FALSE(DeleteCallback(list, TestCallback, closure));
        break;
    }
}

TEST(DxUtils, CallbackOrderAndDeletionDuringACall) {
    struct Case {
        const char* name;
        std::vector<TestCallbackItem> items;  // added in this order
        bool twinOfFirst;                     // the first callback is added a second time, last
        const char* expectedFirst;
        const char* expectedSecond;  // a second call afterwards
        bool listGoneAfterFirst;
    };
    const Case cases[] = {
        {"newest first", {{'A', OnCall::Nothing}, {'B', OnCall::Nothing}}, false, "BA", "BA", false},
        {"self-deletion: called in the nested call, gone afterwards",
         {{'A', OnCall::Nothing}, {'B', OnCall::DeleteSelfThenNest}, {'C', OnCall::Nothing}},
         false,
         "CB(CBA)A",
         "CA",
         false},
        {"deleting the whole list during a call frees it when the call ends",
         {{'A', OnCall::Nothing}, {'B', OnCall::DeleteList}},
         false,
         "BA",
         "",
         true},
        {"deleting both twins during a call removes both",
         {{'A', OnCall::DeleteTwinTwice}, {'B', OnCall::Nothing}},
         true,
         "ABA",
         "B",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitCallbackManager();
        ASSERT_EQ(testList, nullptr);
        callLog.clear();
        std::vector<TestCallbackItem> items = c.items;
        for (TestCallbackItem& s : items) ASSERT_TRUE(AddCallback(&testList, TestCallback, &s));
        if (c.twinOfFirst) {
            ASSERT_TRUE(AddCallback(&testList, TestCallback, &items[0]));
        }

        CallCallbacks(&testList, nullptr);
        EXPECT_EQ(callLog, c.expectedFirst);
        EXPECT_EQ(testList == nullptr, c.listGoneAfterFirst);
        if (testList) {
            EXPECT_EQ(testList->numDeleted, 0);
        }
        callLog.clear();
        CallCallbacks(&testList, nullptr);
        EXPECT_EQ(callLog, c.expectedSecond);
    }
    InitCallbackManager();
}

TEST(DxUtils, ListsAreEmptiedAtEveryGeneration) {
    TestCallbackItem a{'A', OnCall::Nothing, false};
    CallCallbacks(&testList, nullptr);  // never created: nothing happens
    EXPECT_FALSE(CallbackListHasEntries(testList));
    EXPECT_FALSE(DeleteCallback(&testList, TestCallback, &a));

    ASSERT_TRUE(AddCallback(&testList, TestCallback, &a));
    ASSERT_TRUE(AddCallback(&ClientStateCallback, TestCallback, &a));
    EXPECT_TRUE(CallbackListHasEntries(ClientStateCallback));
    InitCallbackManager();
    EXPECT_EQ(testList, nullptr);
    EXPECT_EQ(ClientStateCallback, nullptr);

    // The first addition of the next generation makes a fresh list.
    callLog.clear();
    ASSERT_TRUE(AddCallback(&testList, TestCallback, &a));
    CallCallbacks(&testList, nullptr);
    EXPECT_EQ(callLog, "A");
    InitCallbackManager();
    EXPECT_EQ(testList, nullptr);
}

TEST(DxUtils, FontLibraryAnswers) {
    ClientRecord client{};
    EXPECT_TRUE(XpClientIsBitmapClient(&client));
    EXPECT_FALSE(XpClientIsPrintClient(&client, nullptr));
}

TEST(DxUtils, CompareTimeStampsTakesMonthsFirst) {
    EXPECT_EQ(CompareTimeStamps({1, 5}, {0, 0xFFFFFFFF}), LATER);
    EXPECT_EQ(CompareTimeStamps({0, 0xFFFFFFFF}, {1, 5}), EARLIER);
    EXPECT_EQ(CompareTimeStamps({2, 7}, {2, 7}), SAMETIME);
    EXPECT_EQ(CompareTimeStamps({2, 6}, {2, 7}), EARLIER);
}

}  // namespace
