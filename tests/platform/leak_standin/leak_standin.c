/* Another library, as the system's libraries are to the program: it calls back
   into its caller. Built for the leak check's test of AddressSanitizer builds. */
void leak_standin_call(void (*callback)(void)) { callback(); }
