/*
 * Hands the command line to the shell and returns its result.
 */
#include "lib/shell/run.hpp"

int main(int argc, char** argv) { return ondri::lib::shell::run(argc, argv); }
