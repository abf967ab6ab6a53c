/*
 * Storage for the count of live StubInput objects, starting at zero.
 */
#include "StubStreams.h"

int StubInput::alive = 0;
