#define KAM_TEST_MAIN
#include "apartments.h"
#include "program.h"

int kam_test_setup() { return StartRegisteredHost() ? 0 : 1; }

void kam_test_teardown() { EndRegisteredHost(); }
