/*
 * Delegates to ApplicationMain::run, whose result becomes the exit status.
 */
#include "app/ApplicationMain.h"

int main(int argc, char *argv[])
{
    // TOVREL_VERSION must expand to a string literal.
    return ApplicationMain::run(argc, argv, QStringLiteral(TOVREL_VERSION));
}
