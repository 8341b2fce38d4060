/*
 * Hands the process arguments to shell::run; when that returns, main ends with status 0.
 */
#include "shell/run.h"

int main(int argc, char** argv) { tarvo::shell::run(argc, argv); }
