/*
 * Hands the command line to TarvelApp::main and returns its result.
 */
#include "Views/shell/TarvelApp.h"

int main(int argc, char** argv)
{
    return TarvelApp::main(argc, argv);
}
