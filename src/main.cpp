/*
 * Process entry: passes the arguments to lumora::run; returning from it exits with status 0.
 */
#include "app/app_gtk.h"

int main(int argc, char** argv) { lumora::run(argc, argv); }
