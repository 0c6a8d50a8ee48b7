#pragma once
// The build's completion event is the platform's manual-reset event: one
// definition of bh::TManualResetEvent in the program.

#include "platform/sync_event.h"
