// Application groups in process: the attribute list, members joining and
// leaving through the client-state procedure, the accessors for members
// and non-members, and the single-screen setup block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dix/clients.h"
#include "dix/extensions.h"
#include "dix/resources.h"
#include "ext/application_groups.h"
#include "screen_fixture.h"
#include "screen_records.h"
#include "window_records.h"

namespace {

// Drives the extension's procedure directly, without a callback list. The state has to be stored
// in the record first, because the info record carries nothing but the client pointer, and the
// procedure must read the new state from there.
void ChangeState(ClientRecord& client, ClientState state) {
    client.clientState = state;
    NewClientInfoRec info{&client, nullptr, nullptr};
    XagClientStateChange(nullptr, nullptr, &info);
}

// Copies the member array, so one comparison covers count and order, and the result stays valid
// when the group later changes its own array. A count of zero gives an empty vector.
std::vector<ClientPtr> Members(AppGroupPtr group) {
    return std::vector<ClientPtr>(group->clients, group->clients + group->clientCount);
}

// Frees whatever groups a test left, also after a failed assertion. The loop ends because each
// free takes the head off appGrpList. The creator lives in the fixture and so outlives groups that
// name it as leader. Clients local to a test body are gone before TearDown runs, so a test that
// lets such clients join must free the group itself.
struct GroupFixture : ::testing::Test {
    ClientRecord creator{};
    void TearDown() override {
        while (appGrpList) XagAppGroupFree(appGrpList, 0);
    }
};

// Words are taken from the lowest mask bit upwards. In the case with all seven, 3 becomes TRUE for
// the single screen, then come root 0x25, visual 0x21, colormap 0x20, black 1 and white 0. The
// leader is the creating client whatever its word says, 0 or 99. Attributes without a bit keep
// their defaults, which for the two pixels is 0xFFFFFFFF.
TEST_F(GroupFixture, AttributesFollowTheMaskInBitOrder) {
    struct Case {
        const char* name;
        CARD32 mask;
        // CreateAppGroup receives this as a bare pointer without a count, so the mask alone
        // decides how many words are read.
        std::vector<CARD32> values;
        Bool singleScreen;
        Window root;
        VisualID visual;
        Colormap colormap;
        CARD32 black, white;
        bool leader;
    };
    const Case cases[] = {
        {"root alone", XagDefaultRootMask, {0x25}, FALSE, 0x25, 0, None, 0xFFFFFFFF, 0xFFFFFFFF, false},
        {"leader word skipped",
         XagDefaultRootMask | XagAppGroupLeaderMask,
         {0x25, 0},
         FALSE,
         0x25,
         0,
         None,
         0xFFFFFFFF,
         0xFFFFFFFF,
         true},
        {"all seven", XagAttributeMask, {3, 0x25, 0x21, 0x20, 1, 0, 99}, TRUE, 0x25, 0x21, 0x20, 1, 0, true},
        {"bits above 64 ignored",
         XagDefaultRootMask | 128,
         {0x25},
         FALSE,
         0x25,
         0,
         None,
         0xFFFFFFFF,
         0xFFFFFFFF,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppGroupPtr group = CreateAppGroup(&creator, 0x400001, c.mask, c.values.data());
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(appGrpList, group);
        EXPECT_EQ(group->singleScreen, c.singleScreen);
        EXPECT_EQ(group->defaultRoot, c.root);
        EXPECT_EQ(group->rootVisual, c.visual);
        EXPECT_EQ(group->defaultColormap, c.colormap);
        EXPECT_EQ(group->blackPixel, c.black);
        EXPECT_EQ(group->whitePixel, c.white);
        EXPECT_EQ(group->leader, c.leader ? &creator : nullptr);
        // Freeing inside the loop empties the list, so the next case starts without a group from
        // this one.
        EXPECT_EQ(XagAppGroupFree(group, 0), Success);
        EXPECT_EQ(appGrpList, nullptr);
    }
}

TEST_F(GroupFixture, MembersJoinInOrderAndLeaveKeepingIt) {
    AppGroupPtr group = CreateAppGroup(&creator, 0x400001, 0, nullptr);
    ASSERT_NE(group, nullptr);
    ClientRecord c[4]{};
    for (ClientRecord& client : c) {
        // The group must be set before the state change: the procedure enters the client into the
        // group its record already names.
        client.appgroup = group;
        ChangeState(client, ClientStateInitial);
    }
    ChangeState(c[2], ClientStateCheckedSecurity);  // already a member: no second entry
    EXPECT_EQ(Members(group), (std::vector<ClientPtr>{&c[0], &c[1], &c[2], &c[3]}));

    ChangeState(c[1], ClientStateRunning);  // not a leaving state
    EXPECT_EQ(group->clientCount, 4);
    // Removes an entry from the middle. The expected order 0, 2, 3 shows that later members move
    // down; filling the hole with the last one would give 0, 3, 2.
    ChangeState(c[1], ClientStateGone);
    EXPECT_EQ(Members(group), (std::vector<ClientPtr>{&c[0], &c[2], &c[3]}));
    EXPECT_EQ(group->clientCount, 3);
    EXPECT_EQ(c[1].appgroup, nullptr);
    ChangeState(c[1], ClientStateGone);  // without a group: nothing
    EXPECT_EQ(group->clientCount, 3);

    // Retained is a leaving state just like Gone. Here it takes the last entry, where nothing has
    // to move.
    ChangeState(c[3], ClientStateRetained);
    EXPECT_EQ(Members(group), (std::vector<ClientPtr>{&c[0], &c[2]}));

    // A group without a leader lets its members go without closing them.
    XagAppGroupFree(group, 0);
    // The client records outlive the group, so the free has to clear their pointers to it.
    EXPECT_EQ(c[0].appgroup, nullptr);
    EXPECT_EQ(c[2].appgroup, nullptr);
    EXPECT_EQ(appGrpList, nullptr);
}

// A group exists here so that a mistaken join would show in its count. Both entry points are tried
// before the checks.
TEST_F(GroupFixture, NoGroupAndNoAuthorizationMeansNoJoin) {
    ASSERT_NE(CreateAppGroup(&creator, 0x400001, 0, nullptr), nullptr);
    ClientRecord client{};
    ChangeState(client, ClientStateInitial);
    XagCallClientStateChange(&client);
    EXPECT_EQ(client.appgroup, nullptr);
    EXPECT_EQ(appGrpList->clientCount, 0);
}

TEST_F(GroupFixture, AccessorsAnswerForMembersOnly) {
    const CARD32 values[] = {1, 0x25, 0x21, 0x20, 7, 8};
    AppGroupPtr group =
        CreateAppGroup(&creator, 0x400009,
                       XagSingleScreenMask | XagDefaultRootMask | XagRootVisualMask | XagDefaultColormapMask |
                           XagBlackPixelMask | XagWhitePixelMask | XagAppGroupLeaderMask,
                       values);
    ASSERT_NE(group, nullptr);
    ClientRecord outsider{};
    ClientRecord member{};
    // Setting the pointer is enough for the accessors; this client never goes through the joining
    // state change.
    member.appgroup = group;
    // Zeroed, so it has no parent. That makes it a controlled root for a member although its id
    // 0x99 is not the group's default root 0x25.
    WindowRecord root{};
    root.header.id = 0x99;
    WindowRecord defaultRoot{};
    defaultRoot.header.id = 0x25;
    defaultRoot.parent = &root;  // as a child it is controlled only as the default root
    WindowRecord other{};
    other.header.id = 0x26;
    other.parent = &root;

    EXPECT_EQ(XagDefaultColormap(&outsider), Colormap{None});
    EXPECT_EQ(XagRootVisual(&outsider), VisualID{0});
    EXPECT_EQ(XagLeader(&outsider), nullptr);
    EXPECT_EQ(XagId(&outsider), XID{0});
    EXPECT_FALSE(XagIsControlledRoot(&outsider, &root));
    // Marker values that must survive the outsider's call. The member's call later overwrites all
    // five with root, visual, colormap, black and white.
    CARD32 delta[5] = {11, 12, 13, 14, 15};
    XagGetDeltaInfo(&outsider, delta);
    EXPECT_EQ(std::vector<CARD32>(delta, delta + 5), (std::vector<CARD32>{11, 12, 13, 14, 15}));

    EXPECT_EQ(XagDefaultColormap(&member), Colormap{0x20});
    EXPECT_EQ(XagRootVisual(&member), VisualID{0x21});
    EXPECT_EQ(XagLeader(&member), &creator);
    EXPECT_EQ(XagId(&member), XID{0x400009});
    EXPECT_TRUE(XagIsControlledRoot(&member, &root));
    EXPECT_TRUE(XagIsControlledRoot(&member, &defaultRoot));
    EXPECT_FALSE(XagIsControlledRoot(&member, &other));
    XagGetDeltaInfo(&member, delta);
    EXPECT_EQ(std::vector<CARD32>(delta, delta + 5), (std::vector<CARD32>{0x25, 0x21, 0x20, 7, 8}));
    member.appgroup = nullptr;
}

// A core setup block with one screen: the fixed part, then one root
// description with one depth of one visual.
struct BlockFixture : GroupFixture {
    static constexpr int kStart = 40;
    // With the protocol's sizes this is 40 + 8 + 24 = 72 bytes, so the whole block has 112.
    static constexpr size_t kRootBytes = sizeof(xWindowRoot) + sizeof(xDepth) + sizeof(xVisualType);
    std::vector<char> core = std::vector<char>(kStart + kRootBytes, 0);
    char* savedInfo = nullptr;
    xConnSetupPrefix savedPrefix{};
    int savedStart = 0;
    int savedScreens = 0;
    int savedVideo = 0;

    // The setup block and screen counts are process-wide, so their old values are saved before any
    // is replaced.
    void SetUp() override {
        savedInfo = ConnectionInfo;
        savedPrefix = connSetupPrefix;
        savedStart = connBlockScreenStart;
        savedScreens = screenInfo.numScreens;
        savedVideo = screenInfo.numVideoScreens;
        // In the X11 setup block this byte holds the number of roots.
        core[20] = 1;
        xWindowRoot root{};
        root.windowId = 0x25;
        root.defaultColormap = 0x20;
        root.whitePixel = 0;
        root.blackPixel = 1;
        root.rootVisualID = 0x21;
        root.nDepths = 1;
        std::memcpy(core.data() + kStart, &root, sizeof root);
        xDepth depth{};
        depth.depth = 8;
        depth.nVisuals = 1;
        std::memcpy(core.data() + kStart + sizeof root, &depth, sizeof depth);
        ConnectionInfo = core.data();
        connBlockScreenStart = kStart;
        connSetupPrefix = xConnSetupPrefix{};
        connSetupPrefix.success = 1;
        connSetupPrefix.majorVersion = 11;
        // The length counts four-byte units: 112 / 4 = 28.
        connSetupPrefix.length = static_cast<CARD16>(core.size() / 4);
        screenInfo.numScreens = 1;
        screenInfo.numVideoScreens = 1;
    }
    void TearDown() override {
        // This override hides the base version, so without the call the groups would stay listed
        // for the next test.
        GroupFixture::TearDown();
        ConnectionInfo = savedInfo;
        connSetupPrefix = savedPrefix;
        connBlockScreenStart = savedStart;
        screenInfo.numScreens = savedScreens;
        screenInfo.numVideoScreens = savedVideo;
    }
};

TEST_F(BlockFixture, SingleScreenBlockCarriesTheGroupsColormapAndPixels) {
    const CARD32 values[] = {1, 0x25, 0x44, 5, 6};
    AppGroupPtr group = CreateAppGroup(
        &creator, 0x400001,
        XagSingleScreenMask | XagDefaultRootMask | XagDefaultColormapMask | XagBlackPixelMask | XagWhitePixelMask,
        values);
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(CreateConnectionInfo(group));
    // The sole screen is kept, so the group's block is as long as the core's.
    EXPECT_EQ(group->setupPrefix.length, core.size() / 4);
    EXPECT_EQ(group->setupPrefix.success, 1);
    EXPECT_EQ(group->setupPrefix.majorVersion, 11);
    EXPECT_EQ(group->connectionInfo[20], 1);
    xWindowRoot root;
    std::memcpy(&root, group->connectionInfo + kStart, sizeof root);
    EXPECT_EQ(root.windowId, 0x25u);
    EXPECT_EQ(root.defaultColormap, 0x44u);
    EXPECT_EQ(root.blackPixel, 5u);
    EXPECT_EQ(root.whitePixel, 6u);
    // The mask has no root visual, so the core's value stays.
    EXPECT_EQ(root.rootVisualID, 0x21u);
    EXPECT_EQ(std::memcmp(group->connectionInfo + kStart + sizeof root, core.data() + kStart + sizeof root,
                          kRootBytes - sizeof root),
              0);

    // A member's setup uses the group's block; anyone else keeps the core's.
    ClientRecord member{};
    member.appgroup = group;
    ClientRecord outsider{};
    // These are in-out arguments that start at the core's values. The outsider goes first, since
    // the member's call redirects them.
    xConnSetupPrefix* prefix = &connSetupPrefix;
    char* block = ConnectionInfo;
    int roots = 1;
    XagConnectionInfo(&outsider, &prefix, &block, &roots);
    EXPECT_EQ(prefix, &connSetupPrefix);
    EXPECT_EQ(block, ConnectionInfo);
    XagConnectionInfo(&member, &prefix, &block, &roots);
    EXPECT_EQ(prefix, &group->setupPrefix);
    EXPECT_EQ(block, group->connectionInfo);
    EXPECT_EQ(roots, 1);
    member.appgroup = nullptr;
}

TEST_F(BlockFixture, TruncatedCoreBlockIsRefused) {
    // The temporary vector lives until the end of this full expression, long enough for the call
    // to read it.
    AppGroupPtr group = CreateAppGroup(&creator, 0x400001, XagSingleScreenMask, std::vector<CARD32>{1}.data());
    ASSERT_NE(group, nullptr);
    // Now (40 + 40) / 4 = 20 units. The buffer keeps its full size and the root still announces
    // one depth, so the length alone reveals that the depth would start exactly at the end.
    connSetupPrefix.length = static_cast<CARD16>((kStart + sizeof(xWindowRoot)) / 4);  // the depth is cut off
    EXPECT_FALSE(CreateConnectionInfo(group));
    EXPECT_EQ(group->connectionInfo, nullptr);
}

// The reset releases each group through its resource entry, so the
// release of all resources that follows finds nothing of it left.
TEST(AppGroupReset, GroupsLeaveWithTheirResourceEntry) {
    screen_test::BeginGeneration();
    XagExtensionInit();
    ASSERT_NE(RT_APPGROUP, 0u);
    const XID ids[] = {FakeClientID(0), FakeClientID(0)};
    for (XID id : ids) {
        AppGroupPtr group = CreateAppGroup(serverClient, id, 0, nullptr);
        ASSERT_NE(group, nullptr);
        ASSERT_TRUE(AddResource(id, RT_APPGROUP, group));
    }
    CloseDownExtensions();
    EXPECT_EQ(appGrpList, nullptr);
    // An entry still found here would point at a freed group, and releasing it later would free
    // that group twice.
    for (XID id : ids) EXPECT_EQ(LookupIDByType(id, RT_APPGROUP), nullptr);
    screen_test::EndGeneration();
}

}  // namespace
