/*
 * Hands the command line to run_app; falling off the end of main returns 0.
 */
#include "lib/app.h"

int main(int argc, char** argv) { pel::lib::run_app(argc, argv); }
