/*
 * Hands the command line to run_program, whose result becomes the exit status.
 */
#include "driver.h"

int main(int argc, char** argv) { return yuvconv::run_program(argc, argv); }
