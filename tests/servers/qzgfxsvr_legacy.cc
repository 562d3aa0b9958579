// A server built only for the tests: the usual server, which also starts
// the two older extensions it does not offer (XTestExtension1 and
// Multi-Buffering), after the usual eight.
#include "dix/main.h"
#include "ext/multibuffer.h"
#include "ext/xtest1.h"
#include "ext/extension_init.h"

namespace {
void StartLegacyExtensions() {
    XTestExtension1Init();
    MultibufferExtensionInit();
}
}  // namespace

int main(int argc, char** argv) {
    miExtraExtensionsInit = StartLegacyExtensions;
    return DixMain(argc, argv);
}
