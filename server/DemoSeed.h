#pragma once

#include "LabDatabase.h"
#include "ServerOptions.h"

#include <string>

namespace tavrin {

// The user whose seeded password is temporary, so the first sign-in must choose a new one.
inline const char *const TemporaryDemoUser = "trainee";

// Creates the demo laboratory in an empty database and answers what to tell the person who
// started the server; answers nothing when the database already holds a laboratory.
std::string SeedIfEmpty(TLabDb &Db, const TServerOptions &Options);

// Starts tests until Count are running, each on an Ekovar that records nothing else; when every
// Ekovar is busy, the first company gets another. Tests already running count, none is stopped.
void StartRunningTests(TLabDb &Db, int Count);

} // namespace tavrin
