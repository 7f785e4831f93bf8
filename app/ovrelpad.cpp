// The editor program.

#include "OvrelpadMain.h"
#include "ovru.h"

int main(int Argc, char** Argv) { return OvrelpadMain(Argc, Argv, KernelLibraryName); }
