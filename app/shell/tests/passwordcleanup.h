// For the tests that set the start-up password.
#pragma once

#include "startkeys.h"

// Leaves no start-up password behind, whatever the test did.
struct PasswordCleanup {
    PasswordCleanup() { StoreStartPassword(""); }
    ~PasswordCleanup() { StoreStartPassword(""); }
};
