// Window records on the virtual screen: the root and its tile, the flags of
// new windows, the tree walks, inheritance through optional records, the
// checks of creation and attribute changes in their order, destruction
// order and the count of viewable save-under windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_services.h"
#include "dix/colormaps.h"
#include "dix/graphics_contexts.h"
#include "dix/main.h"
#include "dix/resources.h"
#include "dix/screen_saver.h"
#include "dix/utilities.h"
#include "dix/windows.h"
#include "dix/events.h"
#include "dix/pixmaps.h"
#include "ext/application_groups.h"
#include "ext/sundry_nonstandard.h"
#include "region/regions.h"
#include "pixmap_records.h"
#include "screen_records.h"
#include "screen_fixture.h"
#include "window_records.h"

namespace {

using screen_test::BeginGeneration;
using screen_test::EndGeneration;

// What the screen's DestroyWindow and ChangeWindowAttributes saw.
std::vector<XID> destroyed;
// Holds one mask per call to the screen procedure. Tests clear it after making their windows, so
// that just the call under study is counted.
std::vector<Mask> attributeMasks;
// The procedure under the recorder. It is set in SetUp and refreshed after each call, because a
// layer below may have left a different one in the slot.
DestroyWindowProcPtr realDestroyWindow = nullptr;
ChangeWindowAttributesProcPtr realChangeWindowAttributes = nullptr;

// The layers below put their own procedure back into the slot when they
// return, as wrappers do; the recorders take the slot again afterwards.
Bool RecordDestroy(WindowPtr window) {
    destroyed.push_back(window->header.id);
    ScreenPtr screen = window->header.screen;
    screen->DestroyWindow = realDestroyWindow;
    const Bool result = realDestroyWindow(window);
    // Reading the slot back keeps the chain right if the layer below changed its entry; without it
    // the next call could go to a stale procedure.
    realDestroyWindow = screen->DestroyWindow;
    screen->DestroyWindow = RecordDestroy;
    return result;
}

// Follows the same steps as RecordDestroy. The mask is stored as received, before the layers below
// run, so a test sees what the caller decided to report.
Bool RecordAttributes(WindowPtr window, CARD32 mask) {
    attributeMasks.push_back(mask);
    ScreenPtr screen = window->header.screen;
    screen->ChangeWindowAttributes = realChangeWindowAttributes;
    const Bool result = realChangeWindowAttributes(window, mask);
    realChangeWindowAttributes = screen->ChangeWindowAttributes;
    screen->ChangeWindowAttributes = RecordAttributes;
    return result;
}

// Puts two recorders on the screen built by VfbRootTest, starts from zeroed counters, and offers
// helpers that make windows for the test client. Make registers its window and leaves it in the
// tree; TryCreate reports the error and keeps nothing.
class Windows : public screen_test::VfbRootTest {
protected:
    void SetUp() override {
        VfbRootTest::SetUp();
        // An ASSERT in the base SetUp leaves only that function, so without this test the code
        // below would go on with a screen that may not exist.
        if (HasFatalFailure()) return;

        destroyed.clear();
        attributeMasks.clear();
        realDestroyWindow = screen->DestroyWindow;
        realChangeWindowAttributes = screen->ChangeWindowAttributes;
        screen->DestroyWindow = RecordDestroy;
        screen->ChangeWindowAttributes = RecordAttributes;
        // These counts are process-wide; a test that ended with viewable save-under windows must
        // not shift the numbers of the next one.
        numSaveUndersViewable = 0;
        deltaSaveUndersViewable = 0;
    }

    void TearDown() override {
        // The recorders come off before the base tears the screen down, so closing runs on the
        // real procedures and adds nothing to the lists.
        screen->DestroyWindow = realDestroyWindow;
        screen->ChangeWindowAttributes = realChangeWindowAttributes;
        VfbRootTest::TearDown();
        // The forced backing store test sets this. Resetting it here works even when an ASSERT
        // leaves that test early.
        defaultBackingStore = 0;
    }

    // A registered window of the test client; fails the test when it
    // cannot be made.
    WindowPtr Make(WindowPtr parent, int x, int y, unsigned w, unsigned h, Mask mask = 0,
                   std::vector<CARD32> values = {}, unsigned bw = 0, unsigned cls = InputOutput) {
        // Window ids count up from 1 in each test. Tests that add a pixmap or colormap by hand use
        // 0x500 and 0x100, which stay free as long as a test makes at most 255 windows.
        const XID id = client.clientAsMask | nextId++;
        // -1 is no protocol status, so the check below also proves that CreateWindow wrote the
        // result.
        int error = -1;
        WindowPtr window =
            CreateWindow(id, parent, x, y, w, h, bw, cls, mask, values.data(), 0, &client, CopyFromParent, &error);
        EXPECT_EQ(error, Success);
        if (!window) return nullptr;
        EXPECT_TRUE(AddResource(id, ResourceTypeWindow, window));
        return window;
    }

    // Returns the status of one creation. The window is not registered, so a successful one is
    // deleted directly and at once, and the tree looks the same after the call either way.
    int TryCreate(WindowPtr parent, unsigned bw, unsigned cls, int depth, Mask mask, std::vector<CARD32> values,
                  VisualID visual = CopyFromParent) {
        int error = Success;
        WindowPtr window = CreateWindow(client.clientAsMask | nextId++, parent, 0, 0, 10, 10, bw, cls, mask,
                                        values.data(), depth, &client, visual, &error);
        if (window) (void)DeleteWindow(window, 0);
        return error;
    }

    XID nextId = 1;
};

// The root's id comes from the server's client, right after the id kept for the screen saver. Its
// optional record holds the visual and colormap that descendants inherit; the search for such a
// record ends at the root, so the root must have one.
TEST_F(Windows, RootIsARegisteredMappedServerWindowWithItsTile) {
    EXPECT_EQ(LookupIDByType(root->header.id, ResourceTypeWindow), root);
    EXPECT_EQ(CLIENT_ID(root->header.id), 0);
    EXPECT_EQ(savedScreenInfo[0].saverWindowId + 1, root->header.id) << "the saver's id is reserved first";
    ASSERT_NE(root->optional, nullptr);
    EXPECT_EQ(root->optional->visualId, screen->rootVisual);
    EXPECT_EQ(root->optional->colormapId, screen->defaultColormap);
    EXPECT_EQ(screen->saveUnderSupport, 0x40) << "backing store Always and no save-unders of its own";
    EXPECT_TRUE(root->mapped && root->realized && root->viewable);
    EXPECT_EQ(root->header.width, 1280);
    EXPECT_EQ(root->header.height, 1024);

    ASSERT_EQ(root->backgroundKind, BackgroundPixmap);
    PixmapPtr tile = root->background.pixmap;
    ASSERT_EQ(tile->header.width, 4);
    ASSERT_EQ(tile->header.height, 4);
    // Column of the white pixel in each row of the 4x4 tile: row 0 has it at x 3, row 1 at x 1.
    // The other pixels are black.
    const int lit[4] = {3, 1, 2, 0};
    for (int y = 0; y < 4; y++) {
        // Rows lie rowBytes apart, which padding can make larger than 4. Indexing by bytes works
        // because a pixel takes one byte at this depth.
        const auto* row = static_cast<const unsigned char*>(tile->data) + y * tile->rowBytes;
        for (int x = 0; x < 4; x++) {
            SCOPED_TRACE(testing::Message() << "(" << x << ", " << y << ")");
            EXPECT_EQ(row[x], x == lit[y] ? screen->whitePixel : screen->blackPixel);
        }
    }
}

TEST_F(Windows, NewWindowFlagsAndInheritance) {
    // Positions are those of the inside, past the border: with x 10, y 20 and border 2 it starts
    // at 12, 22, which is what originX and the header hold below.
    WindowPtr w = Make(root, 10, 20, 30, 40, 0, {}, 2);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->cursorIsNone);
    EXPECT_EQ(w->backingStore, unsigned{NotUseful});
    EXPECT_EQ(w->visibility, VisibilityNotViewable);
    EXPECT_EQ(w->bitGravity, unsigned{ForgetGravity});
    EXPECT_EQ(w->windowGravity, unsigned{NorthWestGravity});
    EXPECT_FALSE(w->mapped || w->realized || w->viewable);
    EXPECT_EQ(w->optional, nullptr) << "visual and colormap are inherited";
    // The search goes up the parents to the first window with a record, here the root.
    // GetWindowAttributes below reports the root's visual and colormap for the same reason.
    EXPECT_EQ(FindWindowWithOptional(w), root);
    EXPECT_EQ(w->originX, 12);
    EXPECT_EQ(w->header.x, 12);
    EXPECT_EQ(w->header.y, 22);
    EXPECT_EQ(root->firstChild, w);

    xGetWindowAttributesReply reply;
    GetWindowAttributes(w, &client, &reply);
    EXPECT_EQ(reply.visualID, screen->rootVisual);
    EXPECT_EQ(reply.colormap, screen->defaultColormap);
    EXPECT_EQ(reply.mapState, IsUnmapped);
    EXPECT_EQ(reply.backingBitPlanes, ~CARD32{0});

    // A child partly outside its parent is cut to the parent's inside.
    WindowPtr child = Make(w, 20, 30, 50, 50);
    ASSERT_NE(child, nullptr);
    const BoxRecord& ext = child->insideRegion.extents;
    // The child's inside starts at 12 + 20 = 32 and 22 + 30 = 52 and would end at 82, 102. The
    // parent's inside ends at 12 + 30 = 42 and 22 + 40 = 62, so the region is cut there.
    EXPECT_EQ((std::vector<int>{ext.x1, ext.y1, ext.x2, ext.y2}), (std::vector<int>{32, 52, 42, 62}));
    EXPECT_FALSE(HasBorder(child));
    EXPECT_EQ(child->borderRegion.extents.x2, ext.x2) << "no border: the border region is the inside";
}

// Records the visits and answers per window.
struct Walk {
    std::vector<WindowPtr> visited;
    WindowPtr stopAt = nullptr;
    WindowPtr skipAt = nullptr;
};

// The window is noted before the answer is chosen, so the one that stops or skips is in the list
// too. A null stopAt or skipAt matches no window.
int Visit(WindowPtr window, pointer data) {
    auto* walk = static_cast<Walk*>(data);
    walk->visited.push_back(window);
    if (window == walk->stopAt) return TreeWalkStop;
    if (window == walk->skipAt) return TreeWalkSkipChildren;
    return TreeWalkChildren;
}

TEST_F(Windows, TreeWalksArePreOrderTopFirstAndStayInTheSubtree) {
    // root: a (top), d; a: b (top), c.
    WindowPtr d = Make(root, 0, 0, 5, 5);
    // A new window goes on top of its siblings, so the lower ones are made first: d before a, c
    // before b.
    WindowPtr a = Make(root, 0, 0, 5, 5);
    WindowPtr c = Make(a, 0, 0, 5, 5);
    WindowPtr b = Make(a, 0, 0, 5, 5);
    ASSERT_TRUE(a && b && c && d);
    struct Case {
        const char* what;
        WindowPtr start, stopAt, skipAt;
        int result;
        std::vector<WindowPtr> visited;
    };
    const std::vector<Case> cases = {
        {"whole tree", root, nullptr, nullptr, TreeWalkDone, {root, a, b, c, d}},
        {"a subtree leaves its siblings alone", a, nullptr, nullptr, TreeWalkDone, {a, b, c}},
        {"skip at the start visits nothing else", a, nullptr, a, TreeWalkDone, {a}},
        {"skip a's children", root, nullptr, a, TreeWalkDone, {root, a, d}},
        {"stop on the third", root, b, nullptr, TreeWalkStop, {root, a, b}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Walk walk{{}, k.stopAt, k.skipAt};
        // A stop is passed on to the caller, while a skip is not: the walk goes on with the next
        // sibling and ends with TreeWalkDone.
        EXPECT_EQ(TraverseTree(k.start, Visit, &walk), k.result);
        EXPECT_EQ(walk.visited, k.visited);
    }
    Walk none;
    EXPECT_EQ(TraverseTree(nullptr, Visit, &none), TreeWalkDone);
    EXPECT_TRUE(none.visited.empty());
}

// The class is judged first: class 3 gives BadValue with or without a border. Several bad values
// sit one past the end of their range: 11 after StaticGravity (10), 3 after Always (2), 0x8000
// after CWCursor (0x4000).
TEST_F(Windows, CreateWindowChecksInOrder) {
    WindowPtr inputOnly = Make(root, 0, 0, 5, 5, 0, {}, 0, InputOnly);
    ASSERT_NE(inputOnly, nullptr);
    EXPECT_EQ(inputOnly->header.kind, UNDRAWABLE_WINDOW);
    EXPECT_EQ(inputOnly->header.depth, 0);
    struct Case {
        const char* what;
        WindowPtr parent;
        unsigned bw, cls;
        int depth;
        Mask mask;
        std::vector<CARD32> values;
        VisualID visual;
        int error;
        XID errorValue;  // checked for BadValue
    };
    const std::vector<Case> cases = {
        {"class 3", root, 0, 3, 0, 0, {}, 0, BadValue, 3},
        {"class 3 before the border check", root, 1, 3, 0, 0, {}, 0, BadValue, 3},
        {"InputOutput under InputOnly", inputOnly, 0, InputOutput, 0, 0, {}, 0, BadMatch, 0},
        {"InputOnly with a border", root, 1, InputOnly, 0, 0, {}, 0, BadMatch, 0},
        {"InputOnly with a depth", root, 0, InputOnly, 8, 0, {}, 0, BadMatch, 0},
        {"depth 1 without a border", root, 0, InputOutput, 1, CWBorderPixel, {0}, 0, BadMatch, 0},
        {"unknown visual", root, 0, InputOutput, 0, CWColormap, {0}, 0x7777, BadMatch, 0},
        {"win gravity 11", root, 0, InputOutput, 0, CWWinGravity, {11}, 0, BadValue, 11},
        {"backing store 3", root, 0, InputOutput, 0, CWBackingStore, {3}, 0, BadValue, 3},
        {"override-redirect 2", root, 0, InputOutput, 0, CWOverrideRedirect, {2}, 0, BadValue, 2},
        {"a bit above the cursor", root, 0, InputOutput, 0, 0x8000, {0}, 0, BadValue, 0x8000},
        {"InputOnly child of InputOnly", inputOnly, 0, InputOnly, 0, 0, {}, 0, Success, 0},
        {"copy from parent", root, 0, CopyFromParent, 0, 0, {}, 0, Success, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        client.errorValue = 0;
        destroyed.clear();
        EXPECT_EQ(TryCreate(k.parent, k.bw, k.cls, k.depth, k.mask, k.values, k.visual), k.error);
        // BadMatch carries no value in the protocol, so errorValue is compared for BadValue only.
        if (k.error == BadValue) {
            EXPECT_EQ(client.errorValue, k.errorValue);
        }
    }
    // TryCreate also deleted the windows that succeeded, so the InputOnly window made at the start
    // is still the top child.
    EXPECT_EQ(root->firstChild, inputOnly) << "failed windows leave no trace in the tree";
}

// Values are read in the order of the mask bits, low to high, and an attribute is applied as it is
// reached. A failure does not undo what went before it, so the new bit gravity stays although the
// request returns BadValue.
TEST_F(Windows, ChangeWindowAttributesStopsAtTheFirstError) {
    WindowPtr w = Make(root, 0, 0, 20, 20);
    ASSERT_NE(w, nullptr);
    attributeMasks.clear();
    // bit gravity applied, win gravity refused, backing store never reached.
    std::vector<CARD32> values = {StaticGravity, 11, Always};
    EXPECT_EQ(ChangeWindowAttributes(w, CWBitGravity | CWWinGravity | CWBackingStore, values.data(), &client),
              BadValue);
    EXPECT_EQ(client.errorValue, 11u);
    EXPECT_EQ(w->bitGravity, unsigned{StaticGravity});
    EXPECT_EQ(w->windowGravity, unsigned{NorthWestGravity});
    EXPECT_EQ(w->backingStore, unsigned{NotUseful});
    ASSERT_EQ(attributeMasks.size(), 1u);
    EXPECT_EQ(attributeMasks[0], Mask{CWBitGravity | CWWinGravity})
        << "the screen hears of every attribute handled, the failing one too";

    // Background pixel after pixmap wins, and the screen sees only the pixel.
    PixmapPtr pixmap = screen->CreatePixmap(screen, 4, 4, 8);
    ASSERT_NE(pixmap, nullptr);
    // The request names the pixmap by id, so it has to be in the resource table first.
    ASSERT_TRUE(AddResource(client.clientAsMask | 0x500, ResourceTypePixmap, pixmap));
    attributeMasks.clear();
    values = {static_cast<CARD32>(client.clientAsMask | 0x500), 7};
    // The pixmap's bit is the lower one, so it is handled first and then replaced by pixel 7. Its
    // reference count goes from 1 to 2 and back to 1.
    EXPECT_EQ(ChangeWindowAttributes(w, CWBackPixmap | CWBackPixel, values.data(), &client), Success);
    EXPECT_EQ(w->backgroundKind, BackgroundPixel);
    EXPECT_EQ(w->background.pixel, 7u);
    EXPECT_EQ(pixmap->refCount, 1) << "the dropped background gave back its reference";
    ASSERT_EQ(attributeMasks.size(), 1u);
    EXPECT_EQ(attributeMasks[0], Mask{CWBackPixel});

    // An InputOnly window refuses drawing attributes before changing any.
    WindowPtr input = Make(root, 0, 0, 5, 5, 0, {}, 0, InputOnly);
    values = {NorthGravity, 1};
    EXPECT_EQ(ChangeWindowAttributes(input, CWWinGravity | CWBorderPixel, values.data(), &client), BadMatch);
    EXPECT_EQ(input->windowGravity, unsigned{NorthWestGravity});

    // A root's background None is the root tile again.
    values = {None};
    EXPECT_EQ(ChangeWindowAttributes(root, CWBackPixmap, values.data(), &client), Success);
    EXPECT_EQ(root->backgroundKind, BackgroundPixmap);
    EXPECT_EQ(root->background.pixmap->header.width, 4);
}

TEST_F(Windows, OptionalRecordsGoWhenTheyOnlyRepeatInheritedValues) {
    WindowPtr w = Make(root, 0, 0, 20, 20);
    // Forces a record that merely copies the inherited values; the check then finds no reason to
    // keep it.
    ASSERT_TRUE(MakeWindowOptional(w));
    CheckWindowOptionalNeed(w);
    EXPECT_EQ(w->optional, nullptr);

    // A backing pixel of 5 needs a record to hold it. Setting 0, the default, drops the record
    // inside ChangeWindowAttributes, without a call to CheckWindowOptionalNeed from here.
    std::vector<CARD32> values = {5};
    EXPECT_EQ(ChangeWindowAttributes(w, CWBackingPixel, values.data(), &client), Success);
    ASSERT_NE(w->optional, nullptr);
    CheckWindowOptionalNeed(w);
    EXPECT_NE(w->optional, nullptr) << "a non-default backing pixel keeps the record";
    values = {0};
    EXPECT_EQ(ChangeWindowAttributes(w, CWBackingPixel, values.data(), &client), Success);
    EXPECT_EQ(w->optional, nullptr) << "back to the default: the record is dropped";

    // Setting the background pixel on a window without a record never
    // makes one; all-ones backing planes neither.
    values = {~CARD32{0}};
    EXPECT_EQ(ChangeWindowAttributes(w, CWBackingPlanes, values.data(), &client), Success);
    EXPECT_EQ(w->optional, nullptr);
}

TEST_F(Windows, DestructionGoesDeepestAndHighestFirst) {
    // top: m1 (higher), m2; m1: b1 (higher), b2.
    WindowPtr top = Make(root, 0, 0, 50, 50);
    WindowPtr m2 = Make(top, 0, 0, 10, 10);
    WindowPtr m1 = Make(top, 0, 0, 10, 10);
    WindowPtr b2 = Make(m1, 0, 0, 5, 5);
    WindowPtr b1 = Make(m1, 0, 0, 5, 5);
    ASSERT_TRUE(top && m1 && m2 && b1 && b2);
    // Ids are copied beforehand because the records are gone after FreeResource. Children go
    // before their parent and higher siblings before lower ones, which gives b1, b2, m1, m2, top.
    const std::vector<XID> expected = {b1->header.id, b2->header.id, m1->header.id, m2->header.id, top->header.id};
    const XID m1Id = m1->header.id;
    destroyed.clear();
    // Type 0 skips no delete procedure, so freeing this one id destroys the whole subtree.
    FreeResource(top->header.id, 0);
    EXPECT_EQ(destroyed, expected);
    EXPECT_EQ(LookupIDByType(m1Id, ResourceTypeWindow), nullptr) << "descendants leave the resource table";
    EXPECT_EQ(root->firstChild, nullptr);

    // DestroySubwindows: the children from the bottom up; the window stays.
    WindowPtr p = Make(root, 0, 0, 50, 50);
    WindowPtr low = Make(p, 0, 0, 5, 5);
    WindowPtr high = Make(p, 0, 0, 5, 5);
    const std::vector<XID> bottomUp = {low->header.id, high->header.id};
    destroyed.clear();
    DestroySubwindows(p, &client);
    EXPECT_EQ(destroyed, bottomUp);
    EXPECT_EQ(p->firstChild, nullptr);
    EXPECT_EQ(p->lastChild, nullptr);
}

// The count follows viewable and not mapped: w joins it when its parent is mapped too, and leaves
// it on being unmapped, on losing the attribute, or on destruction.
TEST_F(Windows, ViewableSaveUndersAreCounted) {
    // Just the sum is checked, so it does not matter in which of the two counters a change sits.
    auto viewable = [] { return numSaveUndersViewable + deltaSaveUndersViewable; };
    WindowPtr parent = Make(root, 0, 0, 100, 100);
    std::vector<CARD32> on = {xTrue};
    WindowPtr w = Make(parent, 10, 10, 20, 20, CWSaveUnder, on);
    ASSERT_TRUE(parent && w);
    EXPECT_EQ(viewable(), 0);
    MapWindow(w, &client);
    EXPECT_EQ(viewable(), 0) << "mapped under an unmapped parent: not viewable";
    MapWindow(parent, &client);
    EXPECT_EQ(viewable(), 1);
    UnmapWindow(w, FALSE);
    EXPECT_EQ(viewable(), 0);
    MapWindow(w, &client);
    EXPECT_EQ(viewable(), 1);
    std::vector<CARD32> off = {xFalse};
    // Changing the attribute on a window that is already viewable moves the count by one at once,
    // with no map or unmap in between.
    EXPECT_EQ(ChangeWindowAttributes(w, CWSaveUnder, off.data(), &client), Success);
    EXPECT_EQ(viewable(), 0);
    EXPECT_EQ(ChangeWindowAttributes(w, CWSaveUnder, on.data(), &client), Success);
    EXPECT_EQ(viewable(), 1);
    UnmapSubwindows(parent);
    EXPECT_EQ(viewable(), 0);
    MapSubwindows(parent, &client);
    EXPECT_EQ(viewable(), 1);
    // w is destroyed here as a child of the freed parent, so the count has to fall for descendants
    // as well as for the window named.
    FreeResource(parent->header.id, 0);
    EXPECT_EQ(viewable(), 0) << "destroying a viewable save-under window takes it off the count";
}

// mapped belongs to the window alone, while realized and viewable need its ancestors mapped as
// well. The child is mapped first and becomes realized when the parent is mapped.
TEST_F(Windows, MappingRealizesTheMappedSubtreeOnce) {
    WindowPtr parent = Make(root, 0, 0, 100, 100);
    WindowPtr child = Make(parent, 10, 10, 20, 20);
    WindowPtr hidden = Make(child, 0, 0, 5, 5);
    MapWindow(child, &client);
    EXPECT_TRUE(child->mapped);
    EXPECT_FALSE(child->realized);
    MapWindow(parent, &client);
    EXPECT_TRUE(parent->viewable && child->viewable);
    EXPECT_FALSE(hidden->realized) << "an unmapped window and its subtree stay unrealized";
    EXPECT_NE(child->visibility, VisibilityNotViewable);
    EXPECT_FALSE(miRegionNotEmpty(&hidden->clipList));
    // Unmapping the parent clears the child's realized state, visibility and clip list but leaves
    // its mapped flag, so mapping the parent again can bring the child back.
    UnmapWindow(parent, FALSE);
    EXPECT_TRUE(child->mapped);
    EXPECT_FALSE(child->realized || child->viewable);
    EXPECT_EQ(child->visibility, VisibilityNotViewable);
    EXPECT_FALSE(miRegionNotEmpty(&child->clipList));
    UnmapWindow(root, FALSE);
    EXPECT_TRUE(root->mapped) << "a root is never unmapped";
}

TEST_F(Windows, ForcedBackingStoreReportsNotUsefulUnlessAlways) {
    for (int store : {WhenMapped, Always}) {
        SCOPED_TRACE(store);
        // Set before Make, because the default is applied when the window is created. No backing
        // store was asked for in the mask, so the flag below records that it was forced.
        defaultBackingStore = store;
        WindowPtr w = Make(root, 0, 0, 10, 10);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->forcedBackingStore);
        xGetWindowAttributesReply reply;
        GetWindowAttributes(w, &client, &reply);
        // A forced WhenMapped is hidden from the client, which did not ask for it, and reads as
        // NotUseful; Always is reported as it is.
        EXPECT_EQ(reply.backingStore, store == Always ? Always : NotUseful);
    }
}

}  // namespace

namespace {

// The checks must pass before geometry or stacking changes, so w is still at x 10 and 20 wide
// after each refused request. The values follow the mask bits, which puts a sibling's id before
// the stack mode.
TEST_F(Windows, ConfigureChecksComeBeforeAnyChange) {
    WindowPtr w = Make(root, 10, 10, 20, 20);
    WindowPtr other = Make(root, 0, 0, 5, 5);
    WindowPtr nephew = Make(other, 0, 0, 2, 2);
    WindowPtr input = Make(root, 0, 0, 5, 5, 0, {}, 0, InputOnly);
    ASSERT_TRUE(w && other && nephew && input);
    struct Case {
        const char* what;
        WindowPtr window;
        Mask mask;
        std::vector<CARD32> values;
        int error;
        XID errorValue;
    };
    const std::vector<Case> cases = {
        {"width 0", w, CWWidth, {0}, BadValue, 0},
        {"stack mode 5", w, CWStackMode, {5}, BadValue, 5},
        {"sibling without stack mode", w, CWSibling, {static_cast<CARD32>(other->header.id)}, BadMatch, 0},
        {"sibling of another parent",
         w,
         CWSibling | CWStackMode,
         {static_cast<CARD32>(nephew->header.id), Above},
         BadMatch,
         0},
        {"sibling that is no window", w, CWSibling | CWStackMode, {0x7FFFF, Above}, BadWindow, 0x7FFFF},
        {"the window as its own sibling",
         w,
         CWSibling | CWStackMode,
         {static_cast<CARD32>(w->header.id), Above},
         BadMatch,
         0},
        {"a bit above stack mode", w, 0x80, {0}, BadValue, 0x80},
        {"border width of an InputOnly window", input, CWBorderWidth, {1}, BadMatch, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<CARD32> values = k.values;
        EXPECT_EQ(ConfigureWindow(k.window, k.mask, values.data(), &client), k.error);
        // BadWindow reports the id that was not found in errorValue, just as BadValue reports the
        // bad number; BadMatch has nothing to report.
        if (k.error == BadValue || k.error == BadWindow) {
            EXPECT_EQ(client.errorValue, k.errorValue);
        }
        EXPECT_EQ(w->header.width, 20);
        EXPECT_EQ(w->originX, 10);
    }
    std::vector<CARD32> values = {5, 5};
    // For a root the request returns Success and moves nothing: x stays 0 although 5 was asked
    // for.
    EXPECT_EQ(ConfigureWindow(root, CWX | CWY, values.data(), &client), Success);
    EXPECT_EQ(root->header.x, 0) << "a root never moves";
}

// The children start at 40, 40 in a parent at 100, 100. Growing it by 10 each way moves SouthEast
// by 10, Center by 10 / 2 = 5 and NorthWest by nothing. Static stays as well, because the parent's
// own corner has not moved. Screen positions are the parent's 100 plus the origin.
TEST_F(Windows, GrowingAParentMovesChildrenByTheirGravity) {
    WindowPtr parent = Make(root, 100, 100, 100, 100);
    std::vector<CARD32> gravity;
    auto child = [&](unsigned g) {
        gravity = {g};
        return Make(parent, 40, 40, 10, 10, CWWinGravity, gravity);
    };
    WindowPtr northWest = child(NorthWestGravity);
    WindowPtr southEast = child(SouthEastGravity);
    WindowPtr center = child(CenterGravity);
    WindowPtr stat = child(StaticGravity);
    MapSubwindows(parent, &client);
    MapWindow(parent, &client);

    std::vector<CARD32> size = {110, 110};
    ASSERT_EQ(ConfigureWindow(parent, CWWidth | CWHeight, size.data(), &client), Success);
    EXPECT_EQ(parent->header.width, 110);
    struct Case {
        const char* what;
        WindowPtr window;
        int originX, originY, screenX, screenY;
    };
    const std::vector<Case> grown = {
        {"NorthWest stays", northWest, 40, 40, 140, 140},
        {"SouthEast follows the corner", southEast, 50, 50, 150, 150},
        {"Center moves half", center, 45, 45, 145, 145},
        {"Static keeps its screen place", stat, 40, 40, 140, 140},
    };
    for (const Case& k : grown) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(k.window->originX, k.originX);
        EXPECT_EQ(k.window->originY, k.originY);
        EXPECT_EQ(k.window->header.x, k.screenX);
        EXPECT_EQ(k.window->header.y, k.screenY);
    }

    // Shrinking by 5 moves a Center child by -2 (halves toward zero).
    size = {105, 105};
    ASSERT_EQ(ConfigureWindow(parent, CWWidth | CWHeight, size.data(), &client), Success);
    // The change is 105 - 110 = -5, and -5 / 2 is -2 in C++, so 45 becomes 43. Rounding down would
    // give 42.
    EXPECT_EQ(center->originX, 43);

    // A move of the parent by x and y moves the Static child's origin the
    // other way: its screen place stays.
    std::vector<CARD32> to = {90, 90, 105, 105};
    ASSERT_EQ(ConfigureWindow(parent, CWX | CWY | CWWidth | CWHeight, to.data(), &client), Success);
    EXPECT_EQ(parent->header.x, 90);
    // NorthWest keeps its origin of 40 when the parent moves, so its screen place is 90 + 40 =
    // 130.
    EXPECT_EQ(northWest->header.x, 130);
}

TEST_F(Windows, StackingFollowsTheStackModes) {
    WindowPtr parent = Make(root, 0, 0, 100, 100);
    // c covers 0 to 30 and a covers 20 to 50, so they overlap between 20 and 30. b starts at 50,
    // where a ends, and touches it without overlapping.
    WindowPtr c = Make(parent, 0, 0, 30, 30);
    WindowPtr b = Make(parent, 50, 50, 30, 30);
    WindowPtr a = Make(parent, 20, 20, 30, 30);  // top, overlaps c only
    // The conditional modes look at overlap between mapped windows, so the siblings have to be
    // mapped before the cases run.
    MapSubwindows(parent, &client);
    MapWindow(parent, &client);
    auto order = [&] {
        std::vector<WindowPtr> out;
        // firstChild is the top of the stack, and nextSibling goes down from there.
        for (WindowPtr w = parent->firstChild; w; w = w->nextSibling) out.push_back(w);
        return out;
    };
    ASSERT_EQ(order(), (std::vector<WindowPtr>{a, b, c}));
    struct Case {
        const char* what;
        WindowPtr window;
        Mask mask;
        std::vector<CARD32> values;
        std::vector<WindowPtr> after;
    };
    // The cases form a chain: each starts from the order the one before it left, so they cannot be
    // reordered or run alone. In the last one the order is a, c, b: nothing covers a, but a covers
    // c, so Opposite sends a to the bottom.
    const std::vector<Case> cases = {
        {"Below to the bottom", a, CWStackMode, {Below}, {b, c, a}},
        {"Above without a sibling to the top", a, CWStackMode, {Above}, {a, b, c}},
        {"Above a sibling", c, CWStackMode | CWSibling, {static_cast<CARD32>(b->header.id), Above}, {a, c, b}},
        {"TopIf while overlapped by nothing above", a, CWStackMode, {TopIf}, {a, c, b}},
        {"BottomIf over an overlapped lower sibling", a, CWStackMode, {BottomIf}, {c, b, a}},
        {"TopIf under an overlapping sibling", a, CWStackMode, {TopIf}, {a, c, b}},
        {"Opposite of a lower overlapped window", a, CWStackMode, {Opposite}, {c, b, a}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<CARD32> values = k.values;
        EXPECT_EQ(ConfigureWindow(k.window, k.mask, values.data(), &client), Success);
        EXPECT_EQ(order(), k.after);
    }

    // An unmapped window keeps its place under TopIf, unless the old bug
    // mode of MIT-SUNDRY-NONSTANDARD is on.
    ASSERT_EQ(order(), (std::vector<WindowPtr>{c, b, a}));
    UnmapWindow(a, FALSE);
    CARD32 topIf[] = {TopIf};
    // c still lies over a's area, but an unmapped window counts as covered by nothing, so TopIf
    // has no reason to raise it.
    EXPECT_EQ(ConfigureWindow(a, CWStackMode, topIf, &client), Success);
    EXPECT_EQ(order(), (std::vector<WindowPtr>{c, b, a}));
    // This mode is a global and is put back right after the one call. EXPECT does not leave the
    // test, so the reset is reached even on failure.
    permitOldBugs = 1;
    EXPECT_EQ(ConfigureWindow(a, CWStackMode, topIf, &client), Success);
    permitOldBugs = 0;
    EXPECT_EQ(order(), (std::vector<WindowPtr>{a, c, b}));
}

TEST_F(Windows, ReparentingMovesTheWindowAndRefusesLoops) {
    WindowPtr frame = Make(root, 100, 100, 200, 200, 0, {}, 3);
    WindowPtr w = Make(root, 10, 10, 20, 20, 0, {}, 1);
    WindowPtr inner = Make(w, 0, 0, 5, 5);
    MapWindow(frame, &client);
    // w is mapped first, so that reparenting has to unmap it and map it again in the new place.
    MapWindow(w, &client);
    // Allowing this would make w and inner a loop of their own, cut off from the root.
    EXPECT_EQ(ReparentWindow(w, inner, 0, 0, &client), BadMatch) << "into its own descendant";
    EXPECT_EQ(ReparentWindow(root, frame, 0, 0, &client), BadMatch) << "a root holds every window";
    // The new place is counted from the inside of the new parent, and w's border is added: 7 + 1 =
    // 8 for the origin, and 100 + 3 + 8 = 111 on the screen.
    ASSERT_EQ(ReparentWindow(w, frame, 7, 8, &client), Success);
    EXPECT_EQ(w->parent, frame);
    EXPECT_EQ(frame->firstChild, w);
    EXPECT_EQ(w->originX, 8);
    EXPECT_EQ(w->header.x, 100 + 3 + 8);
    EXPECT_EQ(inner->header.x, w->header.x) << "descendants follow";
    EXPECT_TRUE(w->mapped && w->viewable) << "mapped again";
    // The root's child list must have let go of w; a window left in two lists would be walked
    // twice.
    for (WindowPtr c = root->firstChild; c; c = c->nextSibling) EXPECT_NE(c, w);
}

// Events handed to clients, by client index.
std::vector<std::pair<int, xEvent>> handedOut;
// One call can carry several events for a client. They are copied, so the list does not depend on
// the caller's array after the call.
void RecordHandedOut(CallbackListPtr*, pointer, pointer data) {
    auto* info = static_cast<EventInfoRec*>(data);
    for (int i = 0; i < info->count; i++) handedOut.push_back({info->client->index, info->events[i]});
}

// A member of an application group with a leader: its top-level windows
// take the group's root visual, and their map and configure requests go to
// the leader alone, naming the group as the parent.
TEST_F(Windows, ApplicationGroupLeaderManagesItsMembersTopLevelWindows) {
    ClientRecord leader{};
    leader.index = 2;
    leader.clientAsMask = CLIENT_BITS(2);
    clients[2] = &leader;
    currentMaxClients = 3;
    VisualPtr other = nullptr;
    // The group's visual has to differ from the root's, or the test could not tell which of the
    // two a window took.
    for (int i = 0; i < screen->numVisuals && !other; i++)
        if (screen->visuals[i].vid != screen->rootVisual) other = &screen->visuals[i];
    ASSERT_NE(other, nullptr);
    const XID groupId = leader.clientAsMask | 0x10;
    const CARD32 values[] = {static_cast<CARD32>(other->vid), 1};
    AppGroupPtr group = CreateAppGroup(&leader, groupId, XagRootVisualMask | XagAppGroupLeaderMask, values);
    ASSERT_NE(group, nullptr);
    client.appgroup = group;
    ColormapPtr cmap = nullptr;
    const XID cmapId = client.clientAsMask | 0x100;
    // A window whose visual differs from its parent's cannot take over the parent's colormap, so
    // one for the other visual is made here and passed at creation.
    ASSERT_EQ(CreateColormap(cmapId, screen, other, &cmap, AllocNone, client.index), Success);
    ASSERT_TRUE(AddCallback(&EventCallback, RecordHandedOut, nullptr));
    handedOut.clear();

    // Make passes CopyFromParent as the visual, yet the window ends up with the group's visual and
    // not the root's.
    WindowPtr top = Make(root, 10, 10, 40, 30, CWColormap, {static_cast<CARD32>(cmapId)});
    ASSERT_NE(top, nullptr);
    ASSERT_NE(top->optional, nullptr);
    EXPECT_EQ(top->optional->visualId, other->vid);
    WindowPtr child = Make(top, 1, 1, 5, 5);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->optional ? child->optional->visualId : top->optional->visualId, other->vid)
        << "below the top level the parent's visual is inherited";

    // Success means that the request was handled, not that the window is mapped: it became a
    // MapRequest event for the leader.
    EXPECT_EQ(MapWindow(top, &client), Success);
    EXPECT_FALSE(top->mapped);
    CARD32 moveTo[] = {20, 25};
    EXPECT_EQ(ConfigureWindow(top, CWX | CWY, moveTo, &client), Success);
    EXPECT_EQ(top->originX, 10) << "the leader decides";
    // The leader's own requests are carried out.
    EXPECT_EQ(MapWindow(top, &leader), Success);
    EXPECT_TRUE(top->mapped);

    // One event came from the member's map request and one from its configure request. The
    // leader's own MapWindow added none, so it was not sent back to the leader.
    ASSERT_EQ(handedOut.size(), 2u);
    EXPECT_EQ(handedOut[0].first, 2);
    // The top bit marks events that came through SendEvent, so it is masked off before the type is
    // compared.
    EXPECT_EQ(handedOut[0].second.u.u.type & 0x7F, MapRequest);
    EXPECT_EQ(handedOut[0].second.u.mapRequest.parent, groupId);
    EXPECT_EQ(handedOut[0].second.u.mapRequest.window, top->header.id);
    EXPECT_EQ(handedOut[1].first, 2);
    EXPECT_EQ(handedOut[1].second.u.u.type & 0x7F, ConfigureRequest);
    EXPECT_EQ(handedOut[1].second.u.configureRequest.parent, groupId);
    EXPECT_EQ(handedOut[1].second.u.configureRequest.x, 20);

    (void)DeleteCallback(&EventCallback, RecordHandedOut, nullptr);
    // Cleared before the groups are freed, so the client does not keep a pointer to a freed group.
    client.appgroup = nullptr;
    while (appGrpList) XagAppGroupFree(appGrpList, 0);
    FreeClientResources(&leader);
    // leader is a local of this test, so the table must not point at it afterwards.
    clients[2] = nullptr;
}

// Plays a window manager that goes away: wm owns a frame, the frame holds a window of the test
// client, and wm's save set lists that window.
TEST_F(Windows, ClosingFrameOwnerReturnsSaveSetWindowsToTheRoot) {
    ClientRecord wm{};
    wm.index = 2;
    wm.clientAsMask = CLIENT_BITS(2);
    clients[2] = &wm;
    currentMaxClients = 3;
    ASSERT_TRUE(InitClientResources(&wm));
    int error = -1;
    const XID frameId = wm.clientAsMask | 1;
    // Not built with Make, which registers under the test client: the frame must carry wm's id to
    // go away with wm's resources.
    WindowPtr frame =
        CreateWindow(frameId, root, 100, 100, 200, 200, 0, InputOutput, 0, nullptr, 0, &wm, CopyFromParent, &error);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(AddResource(frameId, ResourceTypeWindow, frame));
    WindowPtr w = Make(root, 10, 10, 20, 20, 0, {}, 2);
    MapWindow(frame, &wm);
    ASSERT_EQ(ReparentWindow(w, frame, 5, 6, &wm), Success);
    MapWindow(w, &wm);
    // Frame 100, offset 5 and border 2 give x 107; for y it is 100 + 6 + 2 = 108. Both are kept to
    // compare after the move back to the root.
    const int screenX = w->header.x, screenY = w->header.y;
    ASSERT_EQ(AlterSaveSetForClient(&wm, w, SetModeInsert), Success);

    // This has to run before FreeClientResources. In the other order, destroying the frame would
    // destroy w with it as a child.
    HandleSaveSet(&wm);
    EXPECT_EQ(w->parent, root);
    EXPECT_EQ(w->header.x, screenX);
    EXPECT_EQ(w->header.y, screenY);
    EXPECT_TRUE(w->mapped && w->viewable);
    EXPECT_EQ(wm.numSaved, 0);
    FreeClientResources(&wm);
    clients[2] = nullptr;
    EXPECT_EQ(LookupIDByType(w->header.id, ResourceTypeWindow), w) << "the saved window outlives the frame";
}

}  // namespace
