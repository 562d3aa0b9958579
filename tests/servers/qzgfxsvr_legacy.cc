// A server built only for the tests: the usual server, which also starts
// the two older extensions it does not offer (XTestExtension1 and
// Multi-Buffering), after the usual eight.
#include "dix/dx_main.h"
#include "ext/extmbuf.h"
#include "ext/xtest1di.h"
#include "mi/miinitext.h"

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
