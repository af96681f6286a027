// VANDREL_TEST_SCRIPT=FILE: a scripted test driver of the host frame, for
// tests of the whole program. Without the variable nothing happens. FILE holds
// lines "FRAME COMMAND ARGS" ('#' starts a comment), each run at the start of
// host frame FRAME, before the events are read; "FRAME+MS COMMAND ARGS" runs
// inside a modal loop (the save-state menu) entered in frame FRAME, MS
// milliseconds after it began:
//   key down|up NAME     push an SDL key event and hold (or release) the key
//                        in the keyboard state the input reads (SDL key names);
//                        the event carries the modifier keys the script holds
//   joy attach|detach    plug or unplug an SDL virtual game controller
//   joy attach-plain     plug in a virtual joystick of no known controller layout
//   joy button NAME 0|1  press or release a controller button (SDL names: a, dpup, ...,
//                        or a button number)
//   joy axis NAME VALUE  move a controller axis (leftx, lefty, ...; -32768..32767)
//   quit                 push SDL_QUIT, as closing the window does
//   focus                count the window as focused from now on
//   stall MS             the host frame stops for MS milliseconds, as a hung
//                        driver call would (no stop of the program's own)
//   slow-present MS      this frame's software present takes MS milliseconds
//                        longer, as a slow driver's would
//   shot PATH            PNG of the window after this frame's present, and
//                        PATH.display.png: the GPU's display image of that frame
//   window PATH          append "FRAME X Y W H DW DH FULL" to PATH: the window's
//                        position and size, the size drawn into, 1 when full screen
//   vram PATH            the whole VRAM as the guest reads it back (through the
//                        renderer): 1024 x 512 little-endian words
//   save SLOT | load SLOT  queue a save or a load of save-state slot SLOT (0-11),
//                        as the save-state menu does
//   log PATH ADDR WORDS  from now on, at the end of each host frame, one line
//                        "FRAME MS: w0 w1 ... | pace=P shown=S" (SDL milliseconds,
//                        WORDS guest RAM words at ADDR in hex, the period in ms the
//                        frame's pacer wait used or 0, 1 when the frame was
//                        presented) appended to PATH
// Numbers are whole: decimal, or hexadecimal after "0x" (ADDR is hexadecimal,
// "0x" optional), each within its range. A line with a mistake (an unknown
// command, a number out of its range, arguments too few or too many) is named
// on standard error with its line number and left out.
#pragma once
#include <cstdint>

struct GpuDisplayInfo;

// Start of a host frame: runs the commands due.
void host_test_script_frame();
// After the present: the pending display image.
void host_test_script_presented(const GpuDisplayInfo& info);
// Last step of every host frame: the log line, with the period of the frame's
// pacer wait (0: none) and whether it was presented.
void host_test_script_frame_end(double pace_ms, int presented);
// Inside a modal loop that began at `loop_start_ms` (SDL milliseconds).
void host_test_script_modal_tick(uint64_t loop_start_ms);
// 1 after a "focus" command.
int host_test_script_focus_override();
