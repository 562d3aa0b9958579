#include "dix/main.h"
// The program entry point; everything else lives in the server core library.
int main(int argc, char** argv) {
    return DixMain(argc, argv);
}
