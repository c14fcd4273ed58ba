#pragma once

// What one kind of process does before platform.h's write_line writes: false where it has no
// standard output to write to, which is no failure.
bool standard_output_ready();
