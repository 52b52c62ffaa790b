#include "platform/host/main.h"

extern char** environ;

int main(int argc, char** argv) { return ZelmotMain(argc, argv, environ); }
