/*
 * Holds the one attention word, lowered until something first raises it.
 */
#include "platform/host_attention.h"

std::atomic<int> g_platform_attention{0};
