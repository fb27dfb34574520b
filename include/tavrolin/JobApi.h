// What the job library exports: its public classes and functions carry this mark.
#pragma once

#define TAVROLIN_JOB_API __attribute__((visibility("default")))
