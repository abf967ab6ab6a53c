#include "StubStreams.h"

int StubOutput::alive = 0;
int StubInput::alive = 0;
