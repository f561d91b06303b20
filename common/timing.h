#pragma once
// Every time constant of the station in one place. Tests may shorten the ones a behaviour
// does not depend on; the defaults are the values the desk runs with.

struct Timing {
    unsigned pollIntervalMs = 500;   // between two card reads
    unsigned readTimeoutMs = 3500;   // reply to the card read command
    unsigned shortTimeoutMs = 1500;  // reply to a three-byte command
    unsigned stopThreadMs = 4000;    // StopThreads waits this long for each worker
    unsigned searchThreadMs = 2000;  // the search dialog waits this long for its thread
    unsigned identifyWaitMs = 500;   // answer to "i" during the search
    unsigned sendDirectWaitMs = 200; // answer to the command after identification
};

// The values in force; changed only before threads start (tests, benchmarks).
extern Timing g_timing;
