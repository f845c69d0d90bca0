#include "app.h"

int main(int argc, char** argv) { lumora::run(argc, argv); }
