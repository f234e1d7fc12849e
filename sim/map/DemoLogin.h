// The main program's server settings for a user of the simulator, written into its settings
// file as the program itself stores them (the password protected for this user, or scrambled
// where the platform has no data protection).
#pragma once

bool StoreProgramLogin(const char* ini, const char* address, unsigned port, const char* user, const char* password);
