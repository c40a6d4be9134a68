/*
 * Process entry point: hands the arguments to daemon_main and exits with its result.
 */
#include "daemon/daemon.h"

int main(int argc, char **argv)
{
    // daemon_main returns 0 on every path, a failed start-up included.
    return daemon_main(argc, argv);
}
