// The vandrel executable: the platform entry hands over to the program's entry.
#include "app/startup.h"

int main(int argc, char** argv) { return SDL_main(argc, argv); }
