// Where a test program finds what it did not make itself, wherever it is
// started from: the helper programs built beside it and the test data in the
// source tree.
#pragma once

#include <filesystem>

namespace ondri::testing {

// The build folder with the helper programs: ONDRI_BUILD_DIR when set, else
// the folder of the running test program, which the build puts there too.
std::filesystem::path build_dir();

// The source tree the test program was built from.
std::filesystem::path source_root();

}  // namespace ondri::testing
