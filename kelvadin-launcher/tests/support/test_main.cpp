// The main of the launcher's test programs: GoogleTest's, with the check
// that no test leaves a process behind it.
#include "support/processes.h"

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    checkNothingLeftBehind();
    return RUN_ALL_TESTS();
}
