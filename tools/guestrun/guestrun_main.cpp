// A runner executable: the runner with one game's and one BIOS's generated code.
#include "tools/guestrun/guestrun.h"

int main(int argc, char** argv) { return guestrun_main(argc, argv); }
