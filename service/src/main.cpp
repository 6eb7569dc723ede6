/*
 * Hands the command line to kalvor_service_entry and returns its exit code.
 */
#include "entry.h"

int main (int argc, char** argv)
{
    return kalvor_service_entry (argc, argv);
}
