// The program's entry: the start-up in its fixed order, the run of the guest,
// and the end. Returns the process exit status: 0 after the run loop returned
// and the host was shut down, 1 when a start-up step stopped.
#pragma once

extern "C" int SDL_main(int argc, char** argv);
