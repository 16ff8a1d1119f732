/* The command line of a reference program that takes no arguments: --help prints its usage on
 * standard output, anything else is refused with the usage on standard error. */
#pragma once

#include <stdio.h>
#include <string.h>

enum { kReferenceRuns = -1, kReferenceRefused = 2 };

/* kReferenceRuns when the program goes on, else the status it ends with. */
static inline int referenceArguments(int argc, char** argv, const char* name, const char* usage) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(usage, stdout);
        return 0;
    }
    if (argc > 1) {
        fprintf(stderr, "%s: takes no arguments, not '%s'\n%s", name, argv[1], usage);
        return kReferenceRefused;
    }
    return kReferenceRuns;
}
