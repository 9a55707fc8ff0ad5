/*
 * Hands the command line to ZarvineMain and returns its result as the exit status.
 */
#include "run/program.h"

int main(int argc, char** argv) { return zarvine::ZarvineMain(argc, argv); }
