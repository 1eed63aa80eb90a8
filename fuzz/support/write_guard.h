// A trap for writes outside the places a fuzz target allows. While it is
// armed, every call of the C library that creates, changes or removes a
// file or folder (write_trap.c) must name a path the check allows; any
// other call ends the process before it happens, and libFuzzer keeps the
// input as a crash.
#pragma once

#include <filesystem>
#include <functional>

namespace plenovar::fuzz {

// Gets the absolute, lexically normal path a call names.
using WriteCheck = std::function<bool(const std::filesystem::path&)>;

void arm_write_trap(WriteCheck allowed);
void disarm_write_trap();

// libFuzzer writes a crash's reproducer while the trap may still be armed:
// keep its artifact files (-artifact_prefix, else the working folder)
// allowed. Call it from LLVMFuzzerInitialize with the program's arguments.
void allow_fuzzer_artifacts(int argc, char** argv);

}  // namespace plenovar::fuzz
