// A server built only for the tests: the usual server, which also starts
// the two older extensions it does not offer (XTestExtension1 and
// Multi-Buffering), after the usual eight, and whose client pixmap budget
// a test may set in bytes through QZ_TEST_PIXMAP_BUDGET, so that the
// budget's refusals do not depend on the machine's memory.
#include <cstdlib>

#include "dix/main.h"
#include "dix/pixmaps.h"
#include "ext/extension_init.h"
#include "ext/multibuffer.h"
#include "ext/xtest1.h"

namespace {
void StartLegacyExtensions() {
    XTestExtension1Init();
    MultibufferExtensionInit();
}
}  // namespace

int main(int argc, char** argv) {
    miExtraExtensionsInit = StartLegacyExtensions;
    if (const char* budget = std::getenv("QZ_TEST_PIXMAP_BUDGET")) {
        clientPixmapBudget = static_cast<size_t>(std::strtoull(budget, nullptr, 10));
    }
    return DixMain(argc, argv);
}
