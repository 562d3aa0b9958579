/*
 * Maps names to numbers and back through one set of nodes reached in two ways: a binary search
 * tree for lookup by name and an array indexed by atom for the reverse. MakeAtom alone adds nodes,
 * and they are released only all together, when InitAtoms starts a new generation. InitAtoms must
 * run before any name is added, because MakeAtom grows the array by doubling a length that is zero
 * until then. The two request handlers check the request, call these functions and send the reply.
 */
#include "dix/atoms.h"

#include <cstring>

#include "dix/resources.h"
#include "dix/dispatch.h"
#include "dix/builtin_atoms.h"
#include "operating_system.h"

namespace {

// One atom: a node of the search tree ordered by fingerprint, then name.
struct AtomNode {
    AtomNode* left;
    AtomNode* right;
    Atom atom;
    CARD32 fingerprint;
    const char* name;  // the predefined names are the static texts
};

constexpr Atom kInitialTableLength = 100;

AtomNode* atomRoot = nullptr;
AtomNode** nodeTable = nullptr;  // by atom number; entry 0 is None
Atom tableLength = 0;
Atom lastAtom = 0;

// Children go first, since their pointers are lost with the node. Predefined names are not freed
// because MakeAtom stored the caller's pointer for them. The tree is never rebalanced, so the
// recursion goes as deep as its longest branch.
void FreeAtom(AtomNode* node) {
    if (!node) return;
    FreeAtom(node->left);
    FreeAtom(node->right);
    if (node->atom > kLastPredefinedAtom) Xfree(const_cast<char*>(node->name));
    Xfree(node);
}

void FreeAllAtoms() {
    if (!atomRoot) return;
    FreeAtom(atomRoot);
    atomRoot = nullptr;
    Xfree(nodeTable);
    nodeTable = nullptr;
    lastAtom = 0;
}

}  // namespace

// Each turn takes one byte from the front and one from the back, so the middle byte of an odd
// length counts twice. "AB" gives 65 * 27 + 66 = 1821 and "A" gives 65 * 27 + 65 = 1820; an empty
// name gives 0.
CARD32 AtomFingerprint(const char* name, unsigned length) {
    CARD32 fp = 0;
    for (unsigned i = 0; i < (length + 1) / 2; i++) {
        // Each byte counts as a signed value, sign-extended.
        fp = fp * 27 + static_cast<CARD32>(static_cast<int>(static_cast<signed char>(name[i])));
        fp = fp * 27 + static_cast<CARD32>(static_cast<int>(static_cast<signed char>(name[length - 1 - i])));
    }
    return fp;
}

Atom MakeAtom(const char* name, unsigned length, int makeIt) {
    const CARD32 fp = AtomFingerprint(name, length);
    // link addresses the pointer that led to the current node. When the search fails it is the
    // empty slot where a new node belongs, be it the root or a child.
    AtomNode** link = &atomRoot;
    while (AtomNode* node = *link) {
        if (fp < node->fingerprint) {
            link = &node->left;
        } else if (fp > node->fingerprint) {
            link = &node->right;
        } else {
            // Compared as C strings: a NUL ends either name.
            const int comp = std::strncmp(name, node->name, length);
            // strncmp looks at length bytes only, so a name that is a proper prefix of the stored
            // one compares equal; the length test sorts it to the left instead of returning the
            // wrong atom.
            if (comp < 0 || (comp == 0 && length < std::strlen(node->name))) {
                link = &node->left;
            } else if (comp > 0) {
                link = &node->right;
            } else {
                return node->atom;
            }
        }
    }
    if (!makeIt) return None;

    auto* node = static_cast<AtomNode*>(Xalloc(sizeof(AtomNode)));
    if (!node) return BAD_RESOURCE;
    char* copy = nullptr;
    // The first 68 names are kept by pointer and must outlive the table. The node made while
    // lastAtom is 67 becomes atom 68 and is still uncopied; the next one, atom 69, owns its copy,
    // matching the test in FreeAtom.
    if (lastAtom < kLastPredefinedAtom) {
        node->name = name;
    } else {
        copy = static_cast<char*>(Xalloc(size_t{length} + 1));
        if (!copy) {
            Xfree(node);
            return BAD_RESOURCE;
        }
        std::strncpy(copy, name, length);
        copy[length] = '\0';
        node->name = copy;
    }
    // The new atom's index must lie below tableLength: with 100 entries, making atom 100 doubles
    // the array to 200. This last allocation comes before the node is linked or numbered, so a
    // failure leaves tree and count untouched.
    if (lastAtom + 1 >= tableLength) {
        auto* grown = static_cast<AtomNode**>(Xrealloc(nodeTable, sizeof(AtomNode*) * tableLength * 2));
        if (!grown) {
            Xfree(copy);
            Xfree(node);
            return BAD_RESOURCE;
        }
        nodeTable = grown;
        tableLength *= 2;
    }
    node->left = nullptr;
    node->right = nullptr;
    node->fingerprint = fp;
    node->atom = ++lastAtom;
    nodeTable[lastAtom] = node;
    *link = node;
    return node->atom;
}

// Atoms are numbered without gaps and never removed singly, so a range check is enough.
int ValidAtom(Atom atom) {
    return atom != None && atom <= lastAtom;
}

const char* NameForAtom(Atom atom) {
    if (atom == None || atom > lastAtom) return nullptr;
    return nodeTable[atom]->name;
}

void AtomError() {
    FatalError("initializing atoms");
}

void InitAtoms() {
    FreeAllAtoms();
    tableLength = kInitialTableLength;
    nodeTable = static_cast<AtomNode**>(Xalloc(sizeof(AtomNode*) * tableLength));
    if (!nodeTable) AtomError();
    nodeTable[0] = nullptr;
    // The array must exist and lastAtom be 0 by now, because MakeAtom stores into the array and
    // numbers from lastAtom + 1.
    MakePredeclaredAtoms();
    if (lastAtom != kLastPredefinedAtom) AtomError();
}

int ProcInternAtom(ClientPtr client) {
    auto* stuff = RequestAtLeast<xInternAtomReq>(client);
    if (!stuff) return BadLength;
    const unsigned length = stuff->nbytes;
    if (!RequestWithBytes<xInternAtomReq>(client, length)) return BadLength;
    if (stuff->onlyIfExists > 1) {
        client->errorValue = stuff->onlyIfExists;
        return BadValue;
    }
    const char* name = reinterpret_cast<const char*>(stuff + 1);
    // With onlyIfExists set, an unknown name yields None, which goes out as an ordinary reply and
    // not as an error.
    const Atom atom = MakeAtom(name, length, !stuff->onlyIfExists);
    if (atom == BAD_RESOURCE) return BadAlloc;

    xInternAtomReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = 0;
    reply.atom = static_cast<CARD32>(atom);
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcGetAtomName(ClientPtr client) {
    const auto* stuff = RequestExactly<xResourceReq>(client);
    if (!stuff) return BadLength;
    const char* name = NameForAtom(stuff->id);
    if (!name) {
        client->errorValue = stuff->id;
        return BadAtom;
    }
    const size_t length = std::strlen(name);
    xGetAtomNameReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // The reply length counts four-byte units, rounded up: a 5-byte name gives 2. nameLength
    // carries the exact byte count.
    reply.length = static_cast<CARD32>((length + 3) / 4);
    reply.nameLength = static_cast<CARD16>(length);
    WriteReplyToClient(client, sizeof reply, &reply);
    WriteToClient(client, static_cast<int>(length), name);
    return client->noClientException;
}
