// The host-stack bail: unwinding host frames that no longer match the guest's calls.
#pragma once
#include <cstdint>

extern uint32_t g_psx_call_bail;  // nonzero while a bail unwinds
