// The resource database: table growth, freeing with re-entrant delete
// procedures, identifier rules, server-made identifiers and the searches
// for free identifiers.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "dix/resources.h"

#include <utility>
#include <vector>

#include "core_services.h"
#include "screen_records.h"
#include "window_records.h"

namespace {

// What the test's delete procedures saw, in call order: (id, value).
std::vector<std::pair<XID, long>> deleted;

// The value is a number packed into a pointer by Value, so it is only converted back and not
// dereferenced. Tests compare the recorded pairs to check which entries were deleted and in what
// order.
int RecordDelete(pointer value, XID id) {
    deleted.emplace_back(id, reinterpret_cast<long>(value));
    return 0;
}

// Deletes the entry whose identifier the value holds (a window freeing its
// subwindow), then records itself.
int DeleteOtherEntry(pointer value, XID id) {
    // The entry's value carries an identifier instead of an address. The lookup guards the call
    // below it, because FreeResource on an identifier without an entry is fatal.
    const XID other = static_cast<XID>(reinterpret_cast<uintptr_t>(value));
    if (LookupIDByClass(other, ResourceClassAny)) FreeResource(other, 0);
    // Recorded after the nested free, so the other entry's deletion comes first in the list. The
    // value is logged as 0 because here it is only the other identifier.
    deleted.emplace_back(id, 0);
    return 0;
}

// The client number sits above a 22-bit part: Id(1, 0x99) is 0x400099 and Id(3, 0) is 0xC00000.
XID Id(int client, XID part) {
    return CLIENT_BITS(client) | part;
}

pointer Value(long v) {
    return reinterpret_cast<pointer>(v);
}

// A generation's server client and clients 1 to 4, each with a table, and
// a root window for the drawable caches.
class Resources : public testing::Test {
protected:
    void SetUp() override {
        deleted.clear();
        // The root needs a known identifier because FreeingACachedDrawableLeavesTheCacheOnTheRoot
        // expects the caches to fall back to this window's header and id.
        root.header.id = Id(0, 0x40);
        table[0] = &root;
        savedTable = WindowTable;
        WindowTable = table;
        serverClient = &records[0];
        for (int i = 0; i < kClients; i++) {
            // The array has no initialiser of its own, so this assignment gives each record
            // defined contents before its index and mask are set.
            records[i] = ClientRecord{};
            records[i].index = i;
            records[i].clientAsMask = CLIENT_BITS(i);
            clients[i] = &records[i];
        }
        currentMaxClients = kClients;
        for (int i = 0; i < kClients; i++) ASSERT_TRUE(InitClientResources(&records[i]));
        // Each call yields a distinct type even where the delete procedure is the same. Class bits
        // are OR'd in afterwards, and the combined value is what tests pass to AddResource.
        recorded = CreateNewResourceType(RecordDelete);
        recordedNeverRetain = CreateNewResourceType(RecordDelete) | ResourceClassNeverRetain;
        freesOther = CreateNewResourceType(DeleteOtherEntry);
        freesOtherNeverRetain = CreateNewResourceType(DeleteOtherEntry) | ResourceClassNeverRetain;
        cachedDrawable = CreateNewResourceType(RecordDelete) | ResourceClassCached | ResourceClassDrawable;
        ASSERT_NE(recorded, 0u);
        // Masked with TypeMask because the class bits alone would make the value nonzero and hide
        // a failed CreateNewResourceType, which the check above takes to be 0.
        ASSERT_NE(cachedDrawable & TypeMask, 0u);
    }
    void TearDown() override {
        // Entries go first, while the globals still point at the fixture's records and root
        // window. Everything after this drops those pointers, since the fixture object dies with
        // the test. RecordDelete may still append to the list here, which is why SetUp clears it.
        FreeAllResources();
        for (int i = 0; i < kClients; i++) clients[i] = nullptr;
        serverClient = nullptr;
        currentMaxClients = 0;
        WindowTable = savedTable;
    }

    // Index 0 is the server client, which leaves 1 to 4 as ordinary clients.
    static constexpr int kClients = 5;
    ClientRecord records[kClients];
    WindowRecord root{};
    WindowPtr table[MAXSCREENS] = {};
    WindowPtr* savedTable = nullptr;
    RESTYPE recorded = 0, recordedNeverRetain = 0, freesOther = 0, freesOtherNeverRetain = 0, cachedDrawable = 0;
};

// A table grows when an entry is added at an average of four per bucket: 64 * 4 = 256 entries
// still fit, and the next one doubles the buckets and takes the hash from 6 to 7 bits.
TEST_F(Resources, The257thResourceGrowsTheTableTo128Buckets) {
    const int client = 1;
    for (XID i = 1; i <= 256; i++) ASSERT_TRUE(AddResource(Id(client, i), recorded, Value(static_cast<long>(i))));
    EXPECT_EQ(clientTable[client].bucketCount, 64);
    ASSERT_TRUE(AddResource(Id(client, 257), recorded, Value(257)));
    EXPECT_EQ(clientTable[client].bucketCount, 128);
    EXPECT_EQ(clientTable[client].hashBits, 7);
    EXPECT_EQ(clientTable[client].elements, 257);
    // Every entry was rehashed with 7 bits: each is found where Hash puts it.
    for (XID i = 1; i <= 257; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(LookupIDByType(Id(client, i), recorded), Value(static_cast<long>(i)));
        bool inItsBucket = false;
        // Walks the chain directly, so the entry's placement is checked apart from the lookup's
        // answer.
        for (ResourcePtr r = clientTable[client].buckets[Hash(client, Id(client, i))]; r; r = r->next) {
            inItsBucket = inItsBucket || r->id == Id(client, i);
        }
        EXPECT_TRUE(inItsBucket);
    }
}

TEST_F(Resources, TheTableStopsGrowingAt2048Buckets) {
    const int client = 2;
    // 8292 entries exceed four per bucket even at 2048 buckets, so without the upper limit the
    // table would have doubled again to 4096.
    for (XID i = 1; i <= 4 * 2048 + 100; i++) ASSERT_TRUE(AddResource(Id(client, i), recorded, nullptr));
    EXPECT_EQ(clientTable[client].bucketCount, 2048);
    EXPECT_EQ(clientTable[client].hashBits, 11);
}

TEST_F(Resources, FreeResourceRemovesEveryEntryOfTheId) {
    struct Case {
        const char* name;
        RESTYPE skip;                                // FreeResource's skip type
        std::vector<std::pair<XID, long>> expected;  // deletions in order
    };
    const XID id = Id(1, 7);
    // Deletions run newest first because a new entry goes to the head of its chain. In the second
    // case the older entry, value 1, is still removed, as the empty lookup and the element count
    // of 0 show, but its procedure does not run.
    const Case cases[] = {
        {"both entries, newest first", 0, {{id, 2}, {id, 1}}},
        {"an entry of the skip type goes without its delete procedure", recorded, {{id, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deleted.clear();
        const RESTYPE older = recorded;
        const RESTYPE newer = CreateNewResourceType(RecordDelete);
        ASSERT_TRUE(AddResource(id, older, Value(1)));
        ASSERT_TRUE(AddResource(id, newer, Value(2)));
        FreeResource(id, c.skip);
        EXPECT_EQ(deleted, c.expected);
        EXPECT_EQ(LookupIDByClass(id, ResourceClassAny), nullptr);
        EXPECT_EQ(clientTable[1].elements, 0);
    }
}

TEST_F(Resources, DeleteProceduresMayFreeOtherEntriesOfTheSameChain) {
    // The chain holds [other, doomed]: the walk stands on other's link when
    // it frees doomed, whose delete procedure frees other. Going on from
    // that link would read freed memory; the walk must start again.
    struct Case {
        const char* name;
        bool neverRetain;  // freed by FreeClientNeverRetainResources, else by FreeResource
    };
    for (const Case& c : {Case{"FreeResource", false}, Case{"FreeClientNeverRetainResources", true}}) {
        SCOPED_TRACE(c.name);
        deleted.clear();
        const int client = 3;
        const XID doomed = Id(client, 1);
        XID other = 0;
        // Searches for a part that shares a bucket with doomed, since the restart matters only
        // within one chain. 0 serves as "not found yet", which is unambiguous because client 3's
        // identifiers all have client bits set.
        for (XID part = 2; part < 0x10000 && !other; part++) {
            if (Hash(client, Id(client, part)) == Hash(client, doomed)) other = Id(client, part);
        }
        ASSERT_NE(other, 0u);
        const XID bystander = Id(client, 0x3001);  // another bucket; stays
        ASSERT_NE(Hash(client, bystander), Hash(client, doomed));
        ASSERT_TRUE(AddResource(bystander, recorded, Value(9)));
        // The value is other's identifier, which DeleteOtherEntry reads back and frees. In the
        // second case only this entry has the never-retain class; other has a plain type, so it
        // can go only through this delete procedure.
        ASSERT_TRUE(AddResource(doomed, c.neverRetain ? freesOtherNeverRetain : freesOther,
                                reinterpret_cast<pointer>(static_cast<uintptr_t>(other))));
        ASSERT_TRUE(AddResource(other, recorded, Value(5)));  // newest: the head of the chain
        if (c.neverRetain) {
            FreeClientNeverRetainResources(&records[client]);
        } else {
            FreeResource(doomed, 0);
        }
        // The same list holds for both cases: other is recorded by the nested free before doomed
        // records itself. A count of 1 then shows that only the bystander is left.
        const std::vector<std::pair<XID, long>> expected = {{other, 5}, {doomed, 0}};
        EXPECT_EQ(deleted, expected);
        EXPECT_EQ(clientTable[client].elements, 1);
        EXPECT_EQ(LookupIDByType(bystander, recorded), Value(9));
        // Removes the bystander so the next case starts from an empty table and can again expect a
        // count of 1.
        FreeResource(bystander, 0);
    }
}

// The entry belongs to client 2, but client 1's cache holds it too, so the reset has to reach
// clients other than the owner. The entry's value is 1 and not &drawable, so a match on the
// pointer would not find these caches.
TEST_F(Resources, FreeingACachedDrawableLeavesTheCacheOnTheRoot) {
    const XID id = Id(2, 3);
    ASSERT_TRUE(AddResource(id, cachedDrawable, Value(1)));
    DrawableHeader drawable{};
    for (int i : {1, 2}) {
        records[i].lookupCache.drawable = &drawable;
        records[i].lookupCache.drawableId = id;
    }
    FreeResource(id, 0);
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].lookupCache.drawable, &root.header);
        EXPECT_EQ(records[i].lookupCache.drawableId, root.header.id);
    }
}

TEST_F(Resources, LegalNewIdRules) {
    ClientRecord& client = records[2];
    ASSERT_TRUE(AddResource(Id(2, 10), recorded, Value(1)));  // expected identifier now 11
    ASSERT_TRUE(AddResource(Id(2, 4), recorded, Value(1)));
    struct Case {
        const char* name;
        XID id;
        bool legal;
    };
    // Part 5 is below the expected 11 but free, so it is legal, while 4 and 10 are refused as in
    // use. Part 12 is free and above 11, so the cases built on it can fail only because of their
    // upper bits.
    const Case cases[] = {
        {"above the expected identifier", Id(2, 11), true}, {"below it and free", Id(2, 5), true},
        {"below it and in use", Id(2, 4), false},           {"the highest in use", Id(2, 10), false},
        {"server bit (29)", Id(2, 12) | 0x20000000, false}, {"bit 30", Id(2, 12) | 0x40000000, false},
        {"bit 31", Id(2, 12) | 0x80000000, false},          {"another client's space", Id(3, 12), false},
        {"the server client's space", Id(0, 12), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LegalNewID(c.id, &client), c.legal);
    }
}

TEST_F(Resources, FakeClientIdStartsInTheServerPartOfTheSpace) {
    struct Case {
        int client;
        XID first;
    };
    // The server client has no server bit to set and starts at 32 instead. Client 3 starts at
    // 0x20C00000. The second call must return the following identifier, although no resource was
    // added in between.
    for (const Case& c : {Case{0, 32}, Case{3, (3u << 22) | 0x20000000u}}) {
        SCOPED_TRACE(c.client);
        EXPECT_EQ(FakeClientID(c.client), c.first);
        EXPECT_EQ(FakeClientID(c.client), c.first + 1);
    }
}

TEST_F(Resources, GetXidRangeOfAnEmptyTableIsTheWholeSpace) {
    struct Case {
        int client;
        Bool server;
        XID min, max;
    };
    const Case cases[] = {
        {0, FALSE, 0, 0x3FFFFF},
        {0, TRUE, 32, 0x3FFFFF},
        {3, FALSE, 3u << 22, (3u << 22) | 0x3FFFFF},
        {3, TRUE, (3u << 22) | 0x20000000, (3u << 22) | 0x203FFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "client " << c.client << " server " << c.server);
        // Both start at 1, a value no case expects, so a bound that is left unwritten fails even
        // where the answer is 0.
        XID min = 1, max = 1;
        GetXIDRange(c.client, c.server, &min, &max);
        EXPECT_EQ(min, c.min);
        EXPECT_EQ(max, c.max);
    }
}

TEST_F(Resources, GetXidRangeKeepsTheLargerFreeSide) {
    // One entry in the upper half: the range below it remains.
    const XID base = Id(4, 0);
    // Below the entry lie 0x300000 identifiers and above it only 0x0FFFFF, so the lower side is
    // kept and its maximum is one less than the entry.
    ASSERT_TRUE(AddResource(base | 0x300000, recorded, nullptr));
    XID min = 0, max = 0;
    GetXIDRange(4, FALSE, &min, &max);
    EXPECT_EQ(min, base);
    EXPECT_EQ(max, base | 0x2FFFFF);
}

TEST_F(Resources, ExhaustedFakeRangeMovesToAFreeRun) {
    // Client 1's fake range runs out: the next identifier comes from the
    // free run GetXIDRange finds, past the one in use.
    ClientResourceTable& t = clientTable[1];
    const XID used = Id(1, 0x20000000 | 5);
    ASSERT_TRUE(AddResource(used, recorded, nullptr));
    // Simulates a used-up range without handing out millions of identifiers. Parts 0 to 4 are free
    // below the entry and nearly the whole space above it, so the larger side starts at used + 1.
    t.fakeID = t.endFakeID;
    const XID id = FakeClientID(1);
    EXPECT_EQ(id, used + 1);
    EXPECT_EQ(records[1].noClientException, Success);
}

// The searches as a lookup of every candidate finds them: the walk over
// the entries in bucket order, each side tested from its lowest identifier.
bool HasEntryOf(int client, XID id) {
    // Compares identifiers in the chain because many entries here are added with a null value, and
    // a lookup that returns the value could not tell those from an absent entry.
    for (ResourcePtr r = clientTable[client].buckets[Hash(client, id)]; r; r = r->next) {
        if (r->id == id) return true;
    }
    return false;
}
XID ReferenceAvailable(int client, XID id, XID maxid, XID remembered) {
    // A free identifier found earlier still proves that this side is not full as long as it lies
    // inside the bounds, so no new scan is needed. It need not be the lowest one. A result of 0
    // means full, which is unambiguous for clients 1 to 4.
    if (remembered >= id && remembered <= maxid) return remembered;
    for (; id <= maxid; id++) {
        if (!HasEntryOf(client, id)) return id;
    }
    return 0;
}
std::pair<XID, XID> ReferenceRange(int client, bool server) {
    XID id = CLIENT_BITS(client);
    if (server) id |= client ? SERVER_BIT : 32;
    XID maxid = id | RESOURCE_ID_MASK, remembered = 0;
    const ClientResourceTable& t = clientTable[client];
    for (int b = 0; b < t.bucketCount; b++) {
        for (ResourcePtr r = t.buckets[b]; r; r = r->next) {
            if (r->id < id || r->id > maxid) continue;
            // Keeps the larger side of the entry, with a tie going to the lower one, and takes the
            // other side if the preferred one is full. With parts 0 to 9, an entry at 4 leaves 5
            // to 9; an entry at 7 then ties at 2 each and leaves 5 to 6 if one of them is free.
            // The outcome depends on the order of entries, so GetXIDRange must visit them in the
            // same order.
            if (r->id - id >= maxid - r->id) {
                // An entry at the very start has nothing below it, so that side counts as full
                // without calculating r->id - 1.
                remembered = r->id > id ? ReferenceAvailable(client, id, r->id - 1, remembered) : 0;
                remembered ? maxid = r->id - 1 : id = r->id + 1;
            } else {
                remembered = ReferenceAvailable(client, r->id + 1, maxid, remembered);
                remembered ? id = r->id + 1 : maxid = r->id - 1;
            }
        }
    }
    // Crossed bounds mean that no free identifier is left, reported as the pair 0, 0.
    return id > maxid ? std::pair<XID, XID>{0, 0} : std::pair<XID, XID>{id, maxid};
}

TEST_F(Resources, FreeIdSearchesAnswerAsALookupOfEachCandidate) {
    // Dense runs from the base and from both ends of the server part, random
    // entries between, identifiers with two entries, and frees of every kind.
    uint32_t seed = 12345;
    // The fixed seed makes every run identical. The low 8 bits are dropped because they repeat
    // quickly in this kind of generator; the remaining 24 still cover the 22-bit part.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const int c = 1 + round % 4;
        const XID base = CLIENT_BITS(c);
        const XID run = 1000 + next(3000);
        for (XID i = 0; i < run; i++) ASSERT_TRUE(AddResource(base | i, recorded, nullptr));
        for (XID i = 0; i < run / 2; i++) {
            ASSERT_TRUE(AddResource(base | SERVER_BIT | (RESOURCE_ID_MASK - i), recorded, nullptr));
            ASSERT_TRUE(AddResource(base | SERVER_BIT | i, recordedNeverRetain, nullptr));
        }
        for (int i = 0; i < 400; i++) {
            // Odd rounds scatter entries over the whole part. Even rounds draw 400 times from the
            // 200 identifiers behind the dense run, so some must get more than one entry.
            const XID id = base | (round % 2 ? next(RESOURCE_ID_MASK + 1) : run + next(200));
            ASSERT_TRUE(AddResource(id, i % 3 ? recorded : recordedNeverRetain, nullptr));
        }
        for (int i = 0; i < 300; i++) {
            const XID id = base | next(run);
            // Earlier turns may already have freed this identifier, and freeing it again would be
            // fatal.
            if (!HasEntryOf(c, id)) continue;
            if (i % 2) {
                FreeResource(id, 0);
            } else {
                FreeResourceByType(id, recorded, FALSE);
            }
        }
        // The low run of the server part has the never-retain class, so this opens a gap at the
        // start of that part.
        if (round == 3) FreeClientNeverRetainResources(&records[c]);
        for (bool server : {false, true}) {
            SCOPED_TRACE(server ? "server part" : "own part");
            XID min = 1, max = 1;
            GetXIDRange(c, server, &min, &max);
            EXPECT_EQ(std::make_pair(min, max), ReferenceRange(c, server));
        }
        std::vector<XID> expected;
        // Collects the lowest 700 free identifiers in ascending order. The part has over four
        // million and only a few thousand are in use, so the loop ends.
        for (XID id = base; expected.size() < 700; id++) {
            if (!HasEntryOf(c, id)) expected.push_back(id);
        }
        std::vector<XID> got(700);
        // GetXIDList returns how many it wrote, so a short answer shrinks the vector and fails the
        // comparison.
        got.resize(GetXIDList(&records[c], 700, got.data()));
        EXPECT_EQ(got, expected);
        // Rounds 4 and 5 use clients 1 and 2 again, so each round has to leave an empty but
        // initialised table.
        FreeClientResources(&records[c]);
        ASSERT_TRUE(InitClientResources(&records[c]));
    }
}

TEST_F(Resources, FreeAllResourcesFreesTheServerClientLast) {
    ASSERT_TRUE(AddResource(Id(0, 0x50), recorded, Value(0)));
    ASSERT_TRUE(AddResource(Id(1, 1), recorded, Value(1)));
    ASSERT_TRUE(AddResource(Id(4, 1), recorded, Value(4)));
    FreeAllResources();
    // Clients go from the highest index down, which leaves the server client's entry for last
    // although it was added first.
    const std::vector<std::pair<XID, long>> expected = {{Id(4, 1), 4}, {Id(1, 1), 1}, {Id(0, 0x50), 0}};
    EXPECT_EQ(deleted, expected);
    // TearDown calls FreeAllResources a second time, so it must also cope with tables that have no
    // buckets.
    for (int i = 0; i < kClients; i++) EXPECT_EQ(clientTable[i].bucketCount, 0);
}

TEST_F(Resources, FreeingAnIdWithoutEntryIsFatal) {
    // The fatal call runs in a child process, so this process goes on to TearDown normally. The
    // message prints the identifier in hexadecimal: client 1 gives 0x400000, plus 0x99.
    EXPECT_DEATH(FreeResource(Id(1, 0x99), 0), "Freeing resource id=400099 which isn't there");
}

}  // namespace
