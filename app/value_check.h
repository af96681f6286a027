// The values of the inventory read by the reader of their kind: one check for
// a text against its entry, and the start-up's check of the environment.
#pragma once
#include <string>

#include "app/value_inventory.h"

// True when text is a value of the entry; else false with *why naming `where`,
// the text and the rule. A value taken by a rule that changes it (a clamp)
// gets the line that says so in *note.
bool value_entry_check(const ValueEntry& entry, const char* text, const char* where, std::string* why,
                       std::string* note = nullptr);

// The entry's rule in words, as a line gives it after the value it refuses:
// "a whole number from 1 to 4", "one of on, off", "true or false" (the TOML
// type for a value of a TOML file). `empty_refused`: its source takes no
// empty text.
std::string value_entry_rule(const ValueEntry& entry, bool empty_refused = false);

// Every variable of the inventory that is set, read by its kind's reader
// before any feature reads it: a value refused is named in a line and taken
// out of the environment, so every feature finds the variable unset; a value
// clamped is named with what is taken; a PSX_ variable the program does not
// read is named. The number of lines said.
int value_check_environment();
