// The environment's variables whose grammar is their feature's own: each check
// reads the text with the very reader the feature uses, into a value it
// throws away, so the start-up refuses exactly what the feature would.
// *why gets the reason without the variable's name.
#pragma once
#include <string>

bool value_env_fntrace_arm(const char* text, std::string* why);
bool value_env_xprobe_watch(const char* text, std::string* why);
bool value_env_native_block(const char* text, std::string* why);
bool value_env_bench_window(const char* text, std::string* why);
bool value_env_fn_filter(const char* text, std::string* why);
bool value_env_parity_watch(const char* text, std::string* why);
bool value_env_read_watch(const char* text, std::string* why);
bool value_env_pc_probe(const char* text, std::string* why);
